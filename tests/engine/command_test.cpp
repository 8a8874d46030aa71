// Run settings: the command line, command files in every encoding, the
// data setters, and merging the settings into a report tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/error_list.h"
#include "core/string_list.h"
#include "engine/command.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/dc.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::TempDir;

std::string fixturePath(const std::string& name) { return std::string(QVR_TEST_FIXTURES) + "/" + name; }

// A null pointer prints as "(null)", so the expected texts can tell a stored null string from an
// empty one: "PrintOut" alone gives "F0001 S (null)", while "PrintOut,,x5" gives "F0001 S " with
// nothing after it.
std::string utf8(const char16_t* text)
{
    return text != nullptr ? qvr::utf16ToUtf8(std::u16string_view(text, qvr::u16len(text))) : "(null)";
}

// The entries of a set, one line each in insertion order: the code in
// hexadecimal, the type and the value; nested lists of sets indented,
// their sets separated by "--".
std::string describe(const CRQcATTR& set, const std::string& indent = "")
{
    std::ostringstream out;
    // "%05X" pads to five digits but may print up to eight for a 32-bit value, so 16 bytes hold
    // the code and its terminator.
    char code[16];
    for (int i = 0; i < set.GetCount(); ++i) {
        const _RQcATTR_INFO_* e = set.GetEntry(i);
        std::snprintf(code, sizeof code, "%05X", static_cast<unsigned>(e->code));
        out << indent << code;
        // The two list types loop over their elements. A type without a case prints its number
        // instead of being dropped, so an unexpected entry makes the comparison fail visibly.
        switch (e->type) {
        case RQC_ATTR_I: out << " I " << e->value.i; break;
        case RQC_ATTR_R:
            out << " R " << e->value.r.left << ',' << e->value.r.top << ',' << e->value.r.right << ','
                << e->value.r.bottom;
            break;
        case RQC_ATTR_S: out << " S " << utf8(e->value.s); break;
        case RQC_ATTR_CS:
            // Strings are joined with '|' after one space, so an empty first string shows as "CS
            // |千円". An empty list prints "CS" alone.
            out << " CS";
            for (int k = 0; k < e->value.cs->GetCount(); ++k)
                out << (k == 0 ? " " : "|") << utf8(e->value.cs->Get(k));
            break;
        case RQC_ATTR_CAL:
            out << " CAL\n";
            for (int k = 0; k < e->value.cal->GetCount(); ++k)
                out << (k == 0 ? "" : indent + "  --\n") << describe(*e->value.cal->Get(k), indent + "  ");
            // Skips the newline after the switch, because each nested set has already ended its
            // own lines. A plain break would add an empty line after a non-empty list.
            continue;
        default: out << " type " << int(e->type); break;
        }
        out << '\n';
    }
    return out.str();
}

std::string firstMessage(const CRQcERR& errors) { return utf8(errors.GetErrorMessage(0)); }

// The system code page form of UTF-8 text.
std::string ansi(const std::string& text) { return qvr::utf8ToAnsi(text); }

//----- the command line

struct CommandLineCase {
    // Written in UTF-8 here; the test converts them to the system code page before the call.
    std::vector<const char*> args;  // argv[1] ...
    // Expected return value of AnalyzeCommand. With -1 the settings are not compared, so the
    // failing rows leave them empty.
    int result;
    const char* settings;           // describe() of the settings
    int firstError;                 // first message id, 0 for none
};

// Each row runs on a fresh CRQrcCMD, and the settings text also fixes the order of the entries. In
// "-p -pc 3 doc" the argument after -p is itself a switch, so the printer name is stored empty,
// and 3 goes to F000E with the flag F000F at 0; "/pc2 4" stores 4 with that flag at 1. The
// document is stored after the switches even when it comes first, as "doc -pd" shows, and the last
// of several documents wins.
TEST(CommandLine, SwitchesAndPlainArguments)
{
    // Expected values follow the switch rules: copies need a printer,
    // values below 2 set no copies, only "FALSE" turns the progress dialog
    // off, and on this system an argument beginning with '/' is a switch
    // only when no further '/' follows.
    const CommandLineCase cases[] = {
        {{"-p", "-pc", "3", "doc"}, 0, "F0001 S \nF000E I 3\nF000F I 0\nF0000 S doc\n", 0},
        {{"-pc", "3", "doc"}, 0, "F0000 S doc\n", 0},
        {{"-p", "-pc", "1", "doc"}, 0, "F0001 S \nF0000 S doc\n", 0},
        {{"-p", "/pc2", "4"}, 0, "F0001 S \nF000E I 4\nF000F I 1\n", 0},
        {{"-pcw2", "5", "-PD", "LBP", "doc"}, 0, "F0010 I 5\nF0011 I 1\nF000D I 1\nF0001 S LBP\nF0000 S doc\n",
         0},
        {{"-pd", "LBP", "-pcw", "+2"}, 0, "F000D I 1\nF0001 S LBP\nF0010 I 2\nF0011 I 0\n", 0},
        {{"/Prg", "FALSE"}, 0, "F0014 I 0\n", 0},
        {{"/Prg", "false"}, 0, "F0014 I 1\n", 0},
        {{"-PRGoff", "FALSE", "doc"}, 0, "F0014 I 0\nF0000 S doc\n", 0},
        {{"doc", "-pd"}, 0, "F000D I 1\nF0000 S doc\n", 0},
        {{"a.qvd", "b.qvd"}, 0, "F0000 S b.qvd\n", 0},
        {{"-automation"}, 0, "F0026 I 1\n", 0},
        {{"-p", "/Embedding", "LBP"}, 0, "F0001 S LBP\nF0026 I 1\n", 0},
        {{"-Ex2310", "-Exit", "doc"}, 0, "F0000 S doc\n", 0},
        {{"/home/user/sales.qvd"}, 0, "F0000 S /home/user/sales.qvd\n", 0},
        {{"/smb/share/a.qvd"}, 0, "F0000 S /smb/share/a.qvd\n", 0},
        {{"/p", "LBP", "/home/u/a.qvd"}, 0, "F0001 S LBP\nF0000 S /home/u/a.qvd\n", 0},
        {{"-p", "/sm1", "1", "帳票.qvd"}, 0, "F0001 S \nF0000 S 帳票.qvd\n", 0},
        {{"-x"}, -1, "", 11026},
        {{"doc", "/print"}, -1, "", 11026},
        {{"-"}, -1, "", 11026},
        {{"/sales.qvd"}, -1, "", 11026},
        {{}, 0, "", 0},
    };
    for (const CommandLineCase& c : cases) {
        // Holds the converted strings for as long as argv points into them. The pointers are taken
        // in a second loop, once this vector has stopped growing: a reallocation moves the
        // strings, and a short string keeps its characters inside the object, so earlier c_str()
        // pointers would dangle.
        std::vector<std::string> ansiArgs;
        std::string shown;
        for (const char* a : c.args) {
            ansiArgs.push_back(ansi(a));
            shown += std::string(a) + " ";
        }
        SCOPED_TRACE(shown);
        // The first element stands for the program name. It is not analyzed, so the row with no
        // arguments gives no settings and no error.
        std::vector<const char*> argv{"qvrfv10"};
        for (const std::string& a : ansiArgs)
            argv.push_back(a.c_str());
        CRQrcCMD cmd;
        CRQcERR errors;
        EXPECT_EQ(cmd.AnalyzeCommand(static_cast<int>(argv.size()), argv.data(), &errors), c.result);
        EXPECT_EQ(errors.GetErrorCode(-1), c.firstError);
        if (c.result == 0) {
            EXPECT_EQ(describe(cmd), c.settings);
        }
        // In each failing row the refused switch is the last argument, so args.back() is the text
        // to look for between the angle brackets.
        if (c.firstError == 11026) {  // the message names the switch
            EXPECT_NE(firstMessage(errors).find("<" + std::string(c.args.back()) + ">"), std::string::npos)
                << firstMessage(errors);
        }
    }
}

// These switches change state outside the list of settings, so getters check them instead of
// describe(). The calls pass no error list, which also shows that AnalyzeCommand accepts a null
// one.
TEST(CommandLine, FlagsScaleModeAndNullArguments)
{
    CRQrcCMD cmd;
    const char* skip[] = {"qvrfv10", "-ex2310"};
    EXPECT_EQ(cmd.AnalyzeCommand(2, skip, nullptr), 0);
    EXPECT_EQ(cmd.GetSkipEofMark(), 1);

    const char* scale0[] = {"qvrfv10", "-sm", "0"};
    ASSERT_EQ(cmd.AnalyzeCommand(3, scale0, nullptr), 0);
    EXPECT_EQ(CRQcDC::GetScaleMode(), 0);
    // Characters after "sm" do not matter, and a value other than 0 gives mode 1: "/smX 7" reads
    // back as 1. The mode belongs to the class CRQcDC and not to cmd, so it outlives this test;
    // setting 0 first makes the change to 1 visible.
    const char* scale1[] = {"qvrfv10", "/smX", "7"};
    ASSERT_EQ(cmd.AnalyzeCommand(3, scale1, nullptr), 0);
    EXPECT_EQ(CRQcDC::GetScaleMode(), 1);

    // A null argv, or a null pointer among the counted arguments, makes the whole call fail, even
    // when a valid document comes before it.
    EXPECT_EQ(cmd.AnalyzeCommand(2, nullptr, nullptr), -1);
    const char* withNull[] = {"qvrfv10", "doc", nullptr};
    EXPECT_EQ(cmd.AnalyzeCommand(3, withNull, nullptr), -1);
}

// Loading the command file clears what was collected so far, so "-p LBP" before -c leaves no F0001
// entry. "doc" comes after the file and is added to the file's settings.
TEST(CommandLine, CommandFileReplacesEarlierSwitchesAndReportsItsErrors)
{
    TempDir dir("qvr-cmdline-");
    const std::string good = dir.file("good.txt", "Title,t\n");
    const std::string bad = dir.file("bad.txt", "Title,t\nZoom\n");
    const std::string missing = dir.path() + "/missing.txt";

    CRQrcCMD cmd;
    CRQcERR errors;
    const char* goodArgs[] = {"qvrfv10", "-p", "LBP", "-c", good.c_str(), "doc"};
    ASSERT_EQ(cmd.AnalyzeCommand(6, goodArgs, &errors), 0);
    EXPECT_EQ(describe(cmd), "F0022 S t\nF0000 S doc\n");

    const char* badArgs[] = {"qvrfv10", "-c", bad.c_str()};
    EXPECT_EQ(cmd.AnalyzeCommand(3, badArgs, &errors), -1);
    EXPECT_EQ(errors.GetErrorCode(-1), 11002);
    // The message comes from reading the file; the command line adds none of its own, so exactly
    // one is expected. The earlier good run left the shared list empty, which this count relies
    // on.
    EXPECT_EQ(errors.GetCount(), 1);

    // Empties the list so that the next count covers the missing file alone: 11004 for a file that
    // cannot be opened, against 11002 for a line with missing fields.
    errors.Init();
    const char* missingArgs[] = {"qvrfv10", "/c", missing.c_str()};
    EXPECT_EQ(cmd.AnalyzeCommand(3, missingArgs, &errors), -1);
    EXPECT_EQ(errors.GetErrorCode(-1), 11004);
    EXPECT_EQ(errors.GetCount(), 1);
}

// Files in the root folder are named "/name" like a switch: an argument
// that names an existing file is a file.
TEST(CommandLine, FilesInTheRootFolderAreNoSwitches)
{
    // The process id keeps test processes that run at the same time from sharing files. The name
    // has a single '/', the form that is refused as an unknown switch when no such file exists, as
    // "/sales.qvd" is.
    const std::string stem = "/qvr_cmdline_" + std::to_string(::getpid());
    const std::string report = stem + ".qvd", commands = stem + ".txt";
    {
        // The streams live only in this block, so both files are flushed and closed before
        // AnalyzeCommand reads the commands. A failed open also makes the write fail, which leads
        // to the skip.
        std::ofstream r(report), c(commands);
        if (!(r << "x") || !(c << "Title,root\n"))
            GTEST_SKIP() << "the root folder is not writable here";
    }
    const struct {
        std::vector<const char*> args;
        // Only the beginning of the expected text; the loop appends the process id and ".qvd",
        // which are not known at compile time.
        const char* settings;
    } cases[] = {
        {{report.c_str()}, "F0000 S /qvr_cmdline_"},
        {{"-c", commands.c_str(), report.c_str()}, "F0022 S root\nF0000 S /qvr_cmdline_"},
        {{"/p", "LBP", report.c_str()}, "F0001 S LBP\nF0000 S /qvr_cmdline_"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"qvrfv10"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CRQrcCMD cmd;
        CRQcERR errors;
        // EXPECT and not ASSERT, here and below: an ASSERT would leave the test at the first
        // failure and the two files would stay in the root folder.
        EXPECT_EQ(cmd.AnalyzeCommand(static_cast<int>(argv.size()), argv.data(), &errors), 0) << firstMessage(errors);
        EXPECT_EQ(describe(cmd), c.settings + std::to_string(::getpid()) + ".qvd\n");
    }
    std::remove(report.c_str());
    std::remove(commands.c_str());
}

// The run type follows from the settings: 1 with neither document nor print switch, 2 with a
// document only, 3 as soon as a print switch is given, with or without a document. The automation
// flag is separate, so "/Automation" alone still has run type 1.
TEST(CommandLine, RunType)
{
    struct {
        std::vector<const char*> args;
        int runType;
        int automation;
    } cases[] = {
        {{}, 1, 0},
        {{"doc"}, 2, 0},
        {{"-pd"}, 3, 0},
        {{"-p", "doc"}, 3, 0},
        {{"/Automation"}, 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"qvrfv10"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CRQrcCMD cmd;
        ASSERT_EQ(cmd.AnalyzeCommand(static_cast<int>(argv.size()), argv.data(), nullptr), 0);
        EXPECT_EQ(cmd.GetRunType(), c.runType) << argv.size();
        EXPECT_EQ(cmd.IsAutomation(), c.automation);
    }
}

//----- command files

std::string g_selectedPrinter;
// Hook for CRQrcCMD::sSetSelectPrinter. It copies the name into the global so that the test can
// compare it after Load has returned. The name arrives in the system code page, hence the
// ansiToUtf8 in the check.
int recordPrinter(const char* name)
{
    g_selectedPrinter = name;
    return 0;
}

// The settings of the fixture command file, worked out line by line from
// the keyword rules.
constexpr const char* kFixtureSettings =
    "F0022 S 売上日報 ２０２４\n"
    "F0000 S C:\\帳票\\売上,日報.qvd\n"
    "F0001 S LBP-5000\n"
    "F0002 I 2\n"
    "F0003 I -3\n"
    "F0007 I 1\n"
    "F0008 I 1\n"
    "F0009 S #15\n"
    "F0005 S Ａ４\n"
    "F000D I 1\n"
    "F000A I 0\n"
    "F000B I -150\n"
    "F000C I 25\n"
    "F0032 S C:\\データ\n"
    "F0033 S C:\\画像\n"
    "F0024 I -2\n"
    "F0025 R 10,0,-30,400\n"  // corners 10,0 and -20,400: x, y, width, height
    "F0023 I 3\n"
    "12010 I 0\n"
    "F0012 I 1\n"
    "F0013 S 仕分.csv\n"
    "10105 CAL\n"
    "  10002 S 売上\n"
    "  14001 I 1\n"
    "  14005 S sales.csv\n"
    "  14006 S ;\n"
    "  14007 S '\n"
    "  1400F I 1\n"
    "  --\n"
    "  10002 S 得意先\n"
    "  14001 I 4\n"
    "  14009 S 顧客表\n"
    "  1400B S DSN=qvr;UID=a;PWD=secret\n"
    "  1400F I 0\n"
    "  --\n"
    "  10002 S 受注\n"
    "  14001 I 7\n"
    "  14011 S orcl\n"
    "  14012 S scott\n"
    "  14013 S tiger\n"
    "  1400C S select * from 受注\n"
    "F0030 CS 日報.明細.行.金額|日報.表題\n"
    "F0031 CS 1,234円|二行の\r\n表題\n";  // a line break in a quoted field reads as CR LF

// Converts one UTF-8 fixture with iconv into three encodings and expects identical settings from
// each, so Load has to recognize the encoding from the file itself. The selected printer is no
// entry of the settings; it is seen only through the hook.
TEST(CommandFile, SameSettingsInCp932AndUtf16WithEitherByteOrder)
{
    TempDir dir("qvr-cmdfile-");
    const std::string source = fixturePath("command_file.txt");
    struct Encoding {
        const char* iconvName;
        // iconv writes no byte order mark when the target name states the byte order, so the test
        // supplies FF FE or FE FF itself. CP932 has no such mark.
        const char* mark;  // written before iconv's output
    } encodings[] = {{"CP932", ""}, {"UTF-16LE", "\xFF\xFE"}, {"UTF-16BE", "\xFE\xFF"}};
    CRQrcCMD::sSetSelectPrinter(recordPrinter);
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.iconvName);
        const std::string path = dir.path() + "/" + e.iconvName + ".txt";
        { std::ofstream(path, std::ios::binary) << e.mark; }
        int status = 0;
        // The output is appended with ">>"; a plain ">" would wipe out the mark just written.
        commandOutput("iconv -f UTF-8 -t " + std::string(e.iconvName) + " '" + source + "' >> '" + path + "'",
                      &status);
        ASSERT_EQ(status, 0);

        // Without this, the name recorded for the previous encoding could satisfy the check in a
        // pass where the hook is not called.
        g_selectedPrinter.clear();
        CRQrcCMD cmd;
        // An entry from before the load, which must be gone afterwards: the expected text has no
        // such value, so the comparison fails if Load does not clear first.
        ASSERT_EQ(cmd.SetS(RQRC_CMD_OUTPUT_FILE, u"left from before"), 1);
        CRQcERR errors;
        ASSERT_EQ(cmd.Load(path.c_str(), &errors), 0) << firstMessage(errors);
        EXPECT_EQ(describe(cmd), kFixtureSettings);
        EXPECT_EQ(qvr::ansiToUtf8(g_selectedPrinter), "経理部プリンタ");
    }
    // The hook is set on the class, so it would otherwise stay in force for later tests in the
    // same process.
    CRQrcCMD::sSetSelectPrinter(nullptr);
}

struct LineCase {
    const char* line;
    int message;  // 0 success, else the first message id
};

// Tries keywords with too few, enough and surplus fields. Some ignore surplus fields, such as
// "PrintOut,LBP,1,2,3", while others refuse them, such as "Zoom,50,1". Letter case does not
// matter, but the whole word must match: "PrintOutX" gives 11003. A field count or field value
// that is not accepted gives 11002, as with the header type of SetDataText, where 2 passes and -1
// and 3 do not.
TEST(CommandFile, FieldCountsOfEveryKeyword)
{
    const LineCase cases[] = {
        {"Title", 11002}, {"Title,a", 0}, {"SetWindowTitle,a,b", 0},
        {"FileName", 11002}, {"FileName,", 11002}, {"FileName,a.qvd", 0},
        {"PrintOut", 0}, {"PrintOut,LBP,1,2,3", 0},
        {"SetDataText,d", 11002}, {"SetDataText,d,f.csv", 0}, {"SetDataText,,f.csv", 11002},
        {"SetDataText,d,f.csv,\",\",\"\"\"\",2", 0}, {"SetDataText,d,f.csv,,,3", 11002},
        {"SetDataText,d,f.csv,,,-1", 11002},
        {"SetDataDbTable,d,DSN=x", 11002}, {"SetDataDbTable,d,DSN=x,t", 0}, {"SetDataDbTable,d,DSN=x,t,5", 11002},
        {"SetDataDbCommand,d,DSN=x", 11002}, {"SetDataDbCommand,d,DSN=x,select 1,2", 0},
        {"SetDataOracle,d,db,u", 11002}, {"SetDataOracle,d,db,u,p", 11002}, {"SetDataOracle,d,db,u,p,select 1", 0},
        {"SetDataOracle,d,db,,,select 1", 0},
        {"SetDataAccessMdb,d,f.mdb", 11002}, {"SetDataAccessMdb,d,f.mdb,select 1", 0},
        {"SetItemValue,r.i", 11002}, {"SetItemValue,r.i,v", 0}, {"SetItemValue,,v", 11002},
        {"PrintZoom", 11002}, {"PrintZoom,3", 0}, {"PrintZoom,3,1", 11002},
        {"PrintTray", 11002}, {"PrintTray,#1,x", 0}, {"PrintPaper", 11002}, {"PrinterName", 11002},
        {"PrintOutFromDialog", 0}, {"PrintOutFromDialog,1,2", 0},
        {"PrintPaperOrientation", 11002}, {"PrintOffsetX", 11002}, {"PrintOffsetY", 11002},
        {"PrintOffsetY,1,2", 0},
        {"DefaultPath", 11002}, {"DefaultPath,a,b", 11002}, {"SetDefaultPath,a", 0},
        {"BitmapPath,a,b", 11002}, {"SetBitmapPath", 11002}, {"BitmapPath,a", 0},
        {"Zoom", 11002}, {"Zoom,50,1", 11002}, {"ZOOM,50", 0},
        {"SetWindowPos,1,2,3", 11002}, {"SetWindowPos,1,2,3,4,5", 11002}, {"SetWindowPos,1,2,3,4", 0},
        {"ShowWindow", 11002}, {"ShowWindow,1,2", 11002},
        {"SectionRepeatStart", 11002}, {"SectionRepeatStart,1,2", 11002},
        {"PrintDivision,TRUE,x", 11002}, {"SortListFile", 11002}, {"SortListFile,a,b", 11002},
        {"NoSuchKeyword,1", 11003}, {"PrintOutX", 11003},
    };
    TempDir dir("qvr-cmdlines-");
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A comment first: the line number of a message counts it.
        const std::string path = dir.file("line.txt", std::string("' comment\n") + c.line + "\n");
        CRQrcCMD cmd;
        CRQcERR errors;
        EXPECT_EQ(cmd.Load(path.c_str(), &errors), c.message == 0 ? 0 : -1);
        EXPECT_EQ(errors.GetErrorCode(-1), c.message);
        if (c.message != 0) {
            EXPECT_NE(firstMessage(errors).find("<" + path + "> (2)"), std::string::npos) << firstMessage(errors);
        }
    }
}

// PrintZoom is read as two bits: 1 sets only F0008 (enlarge), 2 only F0007 (reduce), and an empty
// value neither. Numbers are read up to the first other character, so "1x" gives 1. Values that
// are not accepted fall back to a default: "Zoom,33" gives 100 and replaces the -1 of the line
// before, and orientation 3 gives 0. A repeated keyword or data name overwrites its entry instead
// of adding a second one.
TEST(CommandFile, ValuesOfKeywords)
{
    // Each file's settings as the keyword rules give them.
    const struct {
        const char* text;
        const char* settings;
    } cases[] = {
        {"PrintZoom,1\n", "F0007 I 0\nF0008 I 1\n"},
        {"PrintZoom,2\n", "F0007 I 1\nF0008 I 0\n"},
        {"PrintZoom,\n", "F0007 I 0\nF0008 I 0\n"},
        {"PrintOut\n", "F0001 S (null)\nF0002 I 0\nF0003 I 0\n"},
        {"PrintOut,,x5\n", "F0001 S \nF0002 I 0\nF0003 I 0\n"},
        {"Zoom,-1\nZoom,33\n", "F0024 I 100\n"},
        {"Zoom,-1\n", "F0024 I -1\n"},
        {"Zoom,abc\n", "F0024 I 100\n"},
        {"Zoom, 75\n", "F0024 I 75\n"},
        {"PrintPaperOrientation,3\n", "F000A I 0\n"},
        {"PrintPaperOrientation,-1\n", "F000A I 0\n"},
        {"PrintPaperOrientation,1x\n", "F000A I 1\n"},
        {"SectionRepeatStart,4\n", "12010 I 4\n"},
        {"ShowWindow,3\n", "F0023 I 2\n"},
        {"ShowWindow,11\n", "F0023 I 8\n"},
        {"ShowWindow,13\n", "F0023 I 6\n"},
        {"ShowWindow,1\n", "F0023 I 1\n"},
        {"ShowWindow,7\n", "F0023 I 5\n"},
        {"PrintDivision,yes\n", "F0012 I 0\n"},
        {"Title,a\nTitle,b\n", "F0022 S b\n"},
        {"SetDataText,d,f.csv,,,3\n", ""},
        {"SetDataText,d,f.csv\nSetDataText,d,g.csv\n", "10105 CAL\n  10002 S d\n  14001 I 1\n  14005 S g.csv\n"},
        {"", ""},
        {"' only\n// comments\n!here\n", ""},
    };
    TempDir dir("qvr-cmdvalues-");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.file("values.txt", c.text);
        CRQrcCMD cmd;
        // The result is left unchecked because one row is meant to fail: "SetDataText,d,f.csv,,,3"
        // has a refused header type, and the empty expected text shows that nothing of the
        // definition is stored.
        cmd.Load(path.c_str(), nullptr);
        EXPECT_EQ(describe(cmd), c.settings);
    }
}

// Without the flag, the 0x1A byte counts as part of the first keyword, which is then unknown
// (11003). With it, the marks at the start and at the end are both skipped. "-ex2310" on the
// command line sets the same flag.
TEST(CommandFile, EndOfFileMarkSkippedAfterTheSwitch)
{
    TempDir dir("qvr-cmdeof-");
    const std::string path = dir.file("eof.txt", "\x1A" "Title,a\n\x1A");
    CRQrcCMD cmd;
    CRQcERR errors;
    EXPECT_EQ(cmd.Load(path.c_str(), &errors), -1);
    EXPECT_EQ(errors.GetErrorCode(-1), 11003);

    // The flag is set before Load, which clears the settings first, so it has to survive that
    // clearing to have an effect.
    cmd.SetSkipEofMark(1);
    errors.Init();
    EXPECT_EQ(cmd.Load(path.c_str(), &errors), 0) << firstMessage(errors);
    EXPECT_EQ(describe(cmd), "F0022 S a\n");
}

// The number in a message counts records and not physical lines: the quoted field with a line
// break takes two lines but one number. A quoted field that begins with "//" is still a comment,
// and a record with an empty first field is passed over without an error. Reading stops at the
// first bad record, so "Title,never" does not replace "t".
TEST(CommandFile, LineNumbersCountCommentsEmptyRecordsAndQuotedLineBreaksOnce)
{
    TempDir dir("qvr-cmdnumbers-");
    // Records: 1 "'", 2 empty, 3 "//", 4 "!", 5 ",x", 6 a quoted comment over
    // two lines, 7 the good line, 8 the bad one.
    const std::string path =
        dir.file("numbers.txt", "' a\n\n//b\n!c\n,x\n\"//d\ne\",f\nTitle,t\nUnknown\nTitle,never\n");
    CRQrcCMD cmd;
    CRQcERR errors;
    EXPECT_EQ(cmd.Load(path.c_str(), &errors), -1);
    EXPECT_EQ(errors.GetErrorCode(-1), 11003);
    EXPECT_EQ(firstMessage(errors),
              "コマンドファイルの記述に誤りがあります。\n認識できないキーワードが指定されています。\n\n[ファイル名]\n<" +
                  path + "> (8)");
    // Lines before the failing one stay.
    EXPECT_EQ(describe(cmd), "F0022 S t\n");
}

// A failed load is not without effect: it empties the object before it tries to open the file. The
// zoom entry and the registered file are there to make that visible.
TEST(CommandFile, OpenFailureAndClearingFirst)
{
    TempDir dir("qvr-cmdopen-");
    const std::string registered = dir.file("registered.tmp", "x");
    CRQrcCMD cmd;
    cmd.SetI(RQRC_CMD_ZOOM, 50);
    ASSERT_EQ(cmd.SetRemoveFileName(registered.c_str()), 0);
    CRQcERR errors;
    const std::string missing = dir.path() + "/none.txt";
    EXPECT_EQ(cmd.Load(missing.c_str(), &errors), -1);
    EXPECT_EQ(firstMessage(errors), "コマンドファイルを開くことができません。\n\n[ファイル名]\n<" + missing + ">");
    // The settings and the registered files are gone before the file is opened.
    EXPECT_EQ(cmd.GetCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(registered));
    // Only a regular file is a command file: a FIFO nobody writes to, a
    // device and a folder are refused at once.
    const std::string fifo = dir.path() + "/fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end, so without the check for a regular file this test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
        // A new list for each path, so that message 0 belongs to this attempt.
        CRQcERR refused;
        EXPECT_EQ(cmd.Load(path.c_str(), &refused), -1) << path;
        EXPECT_EQ(firstMessage(refused), "コマンドファイルを開くことができません。\n\n[ファイル名]\n<" + path + ">");
    }
}

//----- files to delete

TEST(RunSettings, RegisteredFilesAreDeletedByInitAndDestructor)
{
    TempDir dir("qvr-cmdfiles-");
    const std::string a = dir.file("a.tmp", "a");
    const std::string b = dir.file("b.tmp", "b");
    {
        // The inner block ends the life of cmd, so that the check after it sees what the
        // destructor did to b.
        CRQrcCMD cmd;
        EXPECT_EQ(cmd.SetRemoveFileName(""), -1);
        EXPECT_EQ(cmd.SetRemoveFileName(nullptr), -1);
        ASSERT_EQ(cmd.SetRemoveFileName(a.c_str()), 0);
        cmd.SetI(RQRC_CMD_ZOOM, 50);
        CRQrcCMD copy;
        // Assignment copies the settings but not the registered file names. If the names were
        // copied too, copy.Init() would delete a file that cmd still has registered.
        copy = cmd;  // the entries only
        EXPECT_EQ(describe(copy), "F0024 I 50\n");
        copy.Init();
        EXPECT_TRUE(std::filesystem::exists(a));
        cmd.Init();
        EXPECT_EQ(cmd.GetCount(), 0);
        EXPECT_FALSE(std::filesystem::exists(a));
        // Init leaves the object usable: a file registered afterwards is kept until the next Init
        // or the destructor.
        ASSERT_EQ(cmd.SetRemoveFileName(b.c_str()), 0);
        EXPECT_TRUE(std::filesystem::exists(b));
    }
    EXPECT_FALSE(std::filesystem::exists(b));
}

//----- data setters

TEST(RunSettings, DataSetters)
{
    CRQrcCMD cmd;
    // Required texts missing: 1 and nothing stored.
    EXPECT_EQ(cmd.SetFileCsv(u"d", u"", nullptr, nullptr, 0), 1);
    EXPECT_EQ(cmd.SetDbTable(u"d", u"DSN=x", nullptr, 0), 1);
    EXPECT_EQ(cmd.SetDbCommand(u"", u"DSN=x", u"select 1", 0), 1);
    EXPECT_EQ(cmd.SetDbOracle8i(u"d", nullptr, u"u", u"p", u"select 1"), 1);
    EXPECT_EQ(cmd.SetDbAccessMdb(u"d", u"f.mdb", u""), 1);
    EXPECT_EQ(cmd.SetImageMemCsv(nullptr, 1, nullptr, nullptr, 0), 1);
    // Not even an empty data list may be left behind, since it would count as an entry.
    EXPECT_EQ(cmd.GetCount(), 0);

    // Header type 2, then 3 (flag unchanged), then 1.
    EXPECT_EQ(cmd.SetFileCsv(u"d", u"a.csv", u"\t", u"", 2), 0);
    // The same name "d" updates the first definition in place. The file changes to 帳票.csv, the
    // null delimiter keeps the tab, and the quote is added only now because the empty one before
    // stored nothing. The 8-bit setter reaches the same set as the UTF-16 one, so its texts are
    // given in the system code page.
    EXPECT_EQ(cmd.SetDirectFileCsv(ansi("d").c_str(), ansi("帳票.csv").c_str(), nullptr, "'", 3), 0);
    EXPECT_EQ(cmd.SetImageMemCsv(u"p", 4, u",", u"\"", 1), 0);
    // User and password may be null and are stored as empty strings, unlike the database name,
    // whose absence was refused above.
    EXPECT_EQ(cmd.SetDbOracle8i("o", "db", nullptr, nullptr, "select 2"), 0);
    EXPECT_EQ(describe(cmd),
              "10105 CAL\n"
              "  10002 S d\n  14001 I 1\n  14005 S 帳票.csv\n  14006 S \t\n  1400F I 1\n  14007 S '\n  14014 I 1\n"
              "  --\n"
              "  10002 S p\n  14001 I 9\n  14006 S ,\n  14007 S \"\n  1400F I 0\n  14016 I 4\n"
              "  --\n"
              "  10002 S o\n  14001 I 7\n  14011 S db\n  14012 S \n  14013 S \n  1400C S select 2\n");
    EXPECT_EQ(cmd.SearchData(u"p", 0), cmd.SearchData(u"p", 1));
    EXPECT_EQ(cmd.SearchData(u"q", 0), nullptr);
    EXPECT_EQ(cmd.SearchData(u"", 1), nullptr);
}

// Paths and values are kept in two lists matched by index: path number n in F0030 belongs to value
// number n in F0031.
TEST(RunSettings, ItemValuesKeepTheirListsParallel)
{
    CRQrcCMD cmd;
    EXPECT_EQ(cmd.SetItemValue(u"", u"x"), -1);
    // The cast picks the UTF-16 overload; a bare nullptr would fit the 8-bit one equally well and
    // not compile.
    EXPECT_EQ(cmd.SetItemValue(static_cast<const char16_t*>(nullptr), u"x"), -1);
    // A null value is stored as an empty string and not left out, which would shift later values
    // to the wrong path.
    EXPECT_EQ(cmd.SetItemValue(u"r.a", nullptr), 0);
    EXPECT_EQ(cmd.SetItemValue(ansi("r.金額").c_str(), ansi("千円").c_str()), 0);
    EXPECT_EQ(describe(cmd), "F0030 CS r.a|r.金額\nF0031 CS |千円\n");
    CRQcSTR* values = nullptr;
    ASSERT_EQ(cmd.GetCS(RQRC_CMD_ITEM_VALUES, &values), 0);
    // GetCS hands out the stored list itself, so this makes three values for two paths.
    // SetItemValue then refuses to add a pair, because it would no longer line up.
    values->Add(u"extra");
    EXPECT_EQ(cmd.SetItemValue(u"r.b", u"x"), -1);
}

//----- merging into a report

// A node named name appended to the list under code of parent.
CRQcATTR* addNode(CRQcATTR* parent, int code, const char16_t* name)
{
    CRQcATTRL* list = nullptr;
    // The list is created with the first node under this code. It is then fetched again, so that
    // the node goes into the list the set really holds.
    if (parent->GetCAL(code, &list) != 0) {
        parent->SetCAL(code, new CRQcATTRL);
        parent->GetCAL(code, &list);
    }
    CRQcATTR* node = list->Add();
    node->SetS(RQRC_NAME, name);
    // Tree keeps such pointers while more nodes are added to the same lists, so it relies on nodes
    // staying where they are when a list grows.
    return node;
}

// Kind 0 leaves the kind entry out, as for a plain text item. The value of an image item goes
// under RQRC_ITEM_IMAGE_FILE instead of RQRC_ITEM_VALUE, and a null value stores neither.
CRQcATTR* addItem(CRQcATTR* parent, const char16_t* name, const char16_t* value, int kind = 0)
{
    CRQcATTR* item = addNode(parent, RQRC_LIST_ITEMS, name);
    if (kind != 0)
        item->SetI(RQRC_ITEM_KIND, kind);
    if (value != nullptr)
        item->SetS(kind == RQRC_ITEM_KIND_IMAGE_FILE ? RQRC_ITEM_IMAGE_FILE : RQRC_ITEM_VALUE, value);
    return item;
}

// Gives null for a missing item as well as for a missing text, so the result of SearchItem can be
// passed straight in; utf8() then prints "(null)".
const char16_t* valueOf(const CRQcATTR* item, int code = RQRC_ITEM_VALUE)
{
    const char16_t* text = nullptr;
    return item != nullptr && item->GetS(code, &text) == 0 ? text : nullptr;
}

// A root with two reports; the first holds its own items, a unit, two
// sections (the first of arranged frames, with a unit named like an item
// of the section), and two data definitions.
struct Tree {
    // The pointers below lead to nodes in this tree and are valid only while it lives and the
    // nodes are not removed.
    CRQcATTR root;
    CRQcATTR* title;
    CRQcATTR* unitItem;
    CRQcATTR* picture;
    CRQcATTR* shape;
    CRQcATTR* frames;
    CRQcATTR* flow;
    CRQcATTR* sectionAmount;
    CRQcATTR* sectionLine;   // item named "行" of the section itself
    CRQcATTR* unitAmount;
    // Points to the title item inside the second report, not to the report node.
    CRQcATTR* otherReport;

    // Names are repeated on purpose: both reports are 日報, "金額" is an item of the section and of
    // its unit, and "行" names both an item and a unit. A search that takes the wrong level or the
    // wrong report therefore finds a different node instead of none.
    Tree()
    {
        CRQcATTR* daily = addNode(&root, RQRC_LIST_REPORTS, u"日報");
        title = addItem(daily, u"表題", u"old title");
        picture = addItem(daily, u"写真", u"old.bmp", RQRC_ITEM_KIND_IMAGE_FILE);
        shape = addItem(daily, u"枠", nullptr, RQRC_ITEM_KIND_FIGURE);
        CRQcATTR* header = addNode(daily, RQRC_LIST_UNITS, u"頭");
        unitItem = addItem(header, u"日付", u"old date");
        frames = addNode(daily, RQRC_LIST_SECTIONS, u"明細");
        // The placement decides which section takes the repeat start: this one with 2 does, the
        // one with 1 below does not.
        frames->SetI(RQRC_SECTION_PLACEMENT, 2);
        sectionAmount = addItem(frames, u"金額", u"section amount");
        sectionLine = addItem(frames, u"行", u"section line");
        CRQcATTR* line = addNode(frames, RQRC_LIST_UNITS, u"行");
        unitAmount = addItem(line, u"金額", u"unit amount");
        flow = addNode(daily, RQRC_LIST_SECTIONS, u"合計");
        flow->SetI(RQRC_SECTION_PLACEMENT, 1);
        otherReport = addItem(addNode(&root, RQRC_LIST_REPORTS, u"日報"), u"表題", u"second report");
        // The order of the two definitions matters, because SetAttr is tested with "#2", which
        // addresses the second by position.
        CRQcATTR* sales = addNode(&root, RQRC_LIST_DATA, u"売上");
        sales->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        sales->SetS(RQRC_DATA_FILE, u"old.csv");
        sales->SetS(RQRC_DATA_SORT_KEY, u"key");
        CRQcATTR* customers = addNode(&root, RQRC_LIST_DATA, u"得意先");
        customers->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_TABLE);
    }
};

// Paths have two to four parts: report.item, report.section.item or report.section.unit.item. The
// two-part form also looks into the units of the report, which is how 日報.日付 is found. Results are
// compared as pointers, since several items share a name and a comparison by name would not tell
// them apart.
TEST(RunSettings, SearchItemByPath)
{
    Tree t;
    const struct {
        const char16_t* path;
        const CRQcATTR* item;
    } cases[] = {
        {u"日報.表題", t.title},
        {u"日報.日付", t.unitItem},            // in a unit of the report
        {u"日報.明細.金額", t.sectionAmount},
        {u"日報.明細.行", t.sectionLine},
        {u"日報.明細.行.金額", t.unitAmount},  // not the section's own "金額"
        {u"日報.明細.頭.日付", nullptr},       // the unit is the report's, not the section's
        {u"日報.明細.行.金額.x", nullptr},
        {u"日報", nullptr},
        {u"日報.無い", nullptr},
        {u"無い.表題", nullptr},
        {u"日報.無い.金額", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRQrcCMD::SearchItem(&t.root, c.path), c.item) << utf8(c.path);
    EXPECT_EQ(CRQrcCMD::SearchItem(nullptr, u"日報.表題"), nullptr);
}

// Settings are merged into the existing nodes and do not replace the tree. The checks cover what
// changes and, just as much, what has to stay as it was.
TEST(RunSettings, SetAttrReplacesDataDefinitionsItemValuesAndRepeatStart)
{
    Tree t;
    CRQrcCMD cmd;
    ASSERT_EQ(cmd.SetFileCsv(u"売上", u"new.csv", u";", nullptr, 2), 0);
    // "#2" is a position counted from 1, not a name, so the definition found there must not be
    // renamed to "#2".
    ASSERT_EQ(cmd.SetDbTable(u"#2", u"DSN=new", u"顧客", 0), 0);
    for (auto [path, value] : {std::pair{u"日報.表題", u"new title"}, {u"日報.日付", u"new date"},
                               {u"日報.写真", u"new.bmp"}, {u"日報.枠", u"no text"},
                               {u"日報.明細.行.金額", u"new amount"}, {u"日報.無い", u"skipped"}})
        ASSERT_EQ(cmd.SetItemValue(path, value), 0);
    cmd.SetI(RQRC_REPEAT_START, 3);

    CRQcERR errors;
    ASSERT_EQ(cmd.SetAttr(&t.root, &errors), 0);
    // The path 日報.無い matches no item and is skipped without a message. An unknown data definition,
    // in contrast, makes SetAttr fail, as the next test shows.
    EXPECT_EQ(errors.GetCount(), 0);

    const CRQcATTR* sales = CRQrcCMD::SearchData(&t.root, u"売上");
    ASSERT_NE(sales, nullptr);
    // The file name is replaced where it stood, the sort key that the command does not mention
    // stays, and the delimiter and header flag are appended.
    EXPECT_EQ(describe(*sales), "10002 S 売上\n14001 I 1\n14005 S new.csv\n14015 S key\n14006 S ;\n1400F I 1\n");
    // Addressed by its position, the second definition keeps its own name.
    const CRQcATTR* customers = CRQrcCMD::SearchData(&t.root, u"#2");
    ASSERT_NE(customers, nullptr);
    EXPECT_EQ(describe(*customers), "10002 S 得意先\n14001 I 4\n14009 S 顧客\n1400B S DSN=new\n");
    // A position must be a whole number from 1 to the number of definitions: with two of them,
    // "#3" and "#0" find nothing, and "#1x" is not read as 1.
    EXPECT_EQ(CRQrcCMD::SearchData(&t.root, u"#3"), nullptr);
    EXPECT_EQ(CRQrcCMD::SearchData(&t.root, u"#0"), nullptr);
    EXPECT_EQ(CRQrcCMD::SearchData(&t.root, u"#1x"), nullptr);

    EXPECT_EQ(utf8(valueOf(CRQrcCMD::SearchItem(&t.root, u"日報.表題"))), "new title");
    EXPECT_EQ(utf8(valueOf(CRQrcCMD::SearchItem(&t.root, u"日報.日付"))), "new date");
    EXPECT_EQ(utf8(valueOf(CRQrcCMD::SearchItem(&t.root, u"日報.写真"), RQRC_ITEM_IMAGE_FILE)), "new.bmp");
    // The new value of the picture went to its image file entry, so no text entry may appear
    // beside it.
    EXPECT_EQ(t.picture->Search(RQRC_ITEM_VALUE), nullptr);
    EXPECT_EQ(t.shape->Search(RQRC_ITEM_VALUE), nullptr);  // an item without fixed text gets none
    EXPECT_EQ(utf8(valueOf(CRQrcCMD::SearchItem(&t.root, u"日報.明細.行.金額"))), "new amount");
    EXPECT_EQ(utf8(valueOf(t.sectionAmount)), "section amount");
    EXPECT_EQ(utf8(valueOf(t.sectionLine)), "section line");
    EXPECT_EQ(utf8(valueOf(t.otherReport)), "second report");  // only the first report of the name

    int start = 0;
    EXPECT_EQ(t.frames->GetI(RQRC_REPEAT_START, &start), 0);
    EXPECT_EQ(start, 3);
    // The other section has placement 1, so the repeat start must not be written to it.
    EXPECT_EQ(t.flow->Search(RQRC_REPEAT_START), nullptr);
}

TEST(RunSettings, SetAttrFailures)
{
    Tree t;
    CRQrcCMD unknown;
    ASSERT_EQ(unknown.SetFileCsv(u"無いデータ", u"a.csv", nullptr, nullptr, 0), 0);
    CRQcERR errors;
    EXPECT_EQ(unknown.SetAttr(&t.root, &errors), -1);
    EXPECT_EQ(firstMessage(errors), "指定されたデータ <無いデータ> は存在しません。");
    EXPECT_EQ(unknown.SetAttr(nullptr, &errors), -1);

    CRQrcCMD repeat;
    repeat.SetI(RQRC_REPEAT_START, 1);
    // A repeat start needs at least one report to go to, so a root without reports is a failure.
    // The same settings succeed on the full tree.
    CRQcATTR noReports;
    EXPECT_EQ(repeat.SetAttr(&noReports, nullptr), -1);
    EXPECT_EQ(repeat.SetAttr(&t.root, nullptr), 0);
}

// A missing or empty file name means there is nothing to do and counts as success. A named file in
// a folder that does not exist makes the call fail.
TEST(RunSettings, SortListFileAfterPagination)
{
    CRQrcRPT report;
    CRQrcCMD cmd;
    EXPECT_EQ(cmd.SetAttrCreateAfter(&report), 0);  // no sort list file
    cmd.SetS(RQRC_CMD_SORT_LIST_FILE, u"");
    EXPECT_EQ(cmd.SetAttrCreateAfter(&report), 0);
    cmd.SetS(RQRC_CMD_SORT_LIST_FILE, u"/nonexistent/sort.csv");
    EXPECT_EQ(cmd.SetAttrCreateAfter(&report), -1);
}

//----- printer settings and folders

TEST(RunSettings, PrinterInfoBothWays)
{
    CRQrcCMD cmd;
    RQrcPrintSettings child;
    // These start values differ from the defaults expected below, so the checks fail if
    // GetPrinterInfo leaves a field untouched when its setting is absent.
    child.paper = "x";
    child.reduce = 0;
    child.enlarge = 1;
    ASSERT_EQ(cmd.GetPrinterInfo(&child), 0);
    // Absent settings: reduce on, everything else off or empty.
    EXPECT_EQ(child.paper, "");
    EXPECT_EQ(child.tray, "");
    EXPECT_EQ(child.reduce, 1);
    EXPECT_EQ(child.enlarge, 0);
    EXPECT_EQ(child.orientation + child.offsetX + child.offsetY + child.split, 0);

    // In field order: paper, tray, orientation, reduce, enlarge, offsetX, offsetY, split. Paper
    // and tray are in the system code page, so the round trip below compares them without
    // conversion.
    RQrcPrintSettings set{ansi("Ａ４"), "#260", 2, 0, 1, -150, 30, 1};
    ASSERT_EQ(cmd.SetPrinterInfo(&set), 0);
    EXPECT_EQ(describe(cmd),
              "F0005 S Ａ４\nF0009 S #260\nF000A I 2\nF0007 I 0\nF0008 I 1\nF000B I -150\nF000C I 30\nF0012 I 1\n");
    RQrcPrintSettings back;
    ASSERT_EQ(cmd.GetPrinterInfo(&back), 0);
    EXPECT_EQ(back.paper, set.paper);
    EXPECT_EQ(back.tray, set.tray);
    EXPECT_EQ(back.orientation, 2);
    EXPECT_EQ(back.reduce, 0);
    EXPECT_EQ(back.enlarge, 1);
    EXPECT_EQ(back.offsetX, -150);
    EXPECT_EQ(back.offsetY, 30);
    EXPECT_EQ(back.split, 1);
    EXPECT_EQ(cmd.SetPrinterInfo(nullptr), -1);
    EXPECT_EQ(cmd.GetPrinterInfo(nullptr), -1);
}

// SetReg adds the closing backslash that a folder needs, so "C:\データ" is read back as "C:\データ\". An
// empty folder stays empty, since a lone backslash would name the root.
TEST(RunSettings, FoldersGoToTheRegistrySettings)
{
    CRQrcREG reg;
    CRQrcCMD cmd;
    EXPECT_EQ(cmd.SetReg(nullptr), -1);
    cmd.SetS(RQRC_CMD_DEFAULT_PATH, u"C:\\データ");
    cmd.SetS(RQRC_CMD_BITMAP_PATH, u"");
    ASSERT_EQ(cmd.SetReg(&reg), 0);
    EXPECT_EQ(qvr::ansiToUtf8(reg.Get(3)), "C:\\データ\\");
    EXPECT_STREQ(reg.Get(5), "");
}

//----- the probe

struct ProbeRun {
    // Exit code of the program, or -1 when it did not end by itself, for example because of a
    // signal.
    int status;
    std::string out;
};

// The arguments are passed on as one piece of a command line, so callers quote paths themselves.
// Error output is merged into the same text, which lets the tests search one string for settings
// and messages.
ProbeRun probe(const std::string& arguments)
{
    int status = 0;
    std::string out =
        commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe " + arguments + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Probe, PrintsSettingsWithSecretsMaskedAndReportsFailures)
{
    TempDir dir("qvr-cmdprobe-");
    // The second password has a semicolon inside braces, where it does not end the value. Masking
    // that stopped at the semicolon would still print "cret}", so the checks below look for that
    // tail separately.
    const std::string file = dir.file(
        "probe.txt", ansi("SetDataOracle,受注,orcl,scott,tiger,select 1\n"
                          "SetDataDbCommand,c,\"Driver={x};PWD={se;cret};UID=u\",select 2\n"));
    ProbeRun run = probe("cmd '" + file + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ATTR_START"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("受注"), std::string::npos) << run.out;
    // The user name stays readable; only the password next to it is masked.
    EXPECT_NE(run.out.find("scott"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("tiger"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("se;cret"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cret"), std::string::npos) << run.out;

    run = probe("args -p -pc 3 /home/user/sales.qvd");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("/home/user/sales.qvd"), std::string::npos) << run.out;
    // 000f000e is the setting F000E written with eight digits, followed by its value, the 3 copies
    // given with -pc. They are kept because -p comes first.
    EXPECT_NE(run.out.find("\t0001,000f000e,3"), std::string::npos) << run.out;

    run = probe("args -bogus");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("<-bogus>"), std::string::npos) << run.out;

    // A command file that cannot be opened ends the program with 1, like a bad switch, and the
    // message id appears in the output.
    run = probe("cmd '" + dir.path() + "/missing.txt'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("11004"), std::string::npos) << run.out;
}

}  // namespace
