// CSV records on text streams: the reader's rules, its deliberate
// differences from RFC 4180 (with Python's csv module as the RFC-minded
// witness), long fields, the writer, the quoted form of a field, and both
// directions against Python's csv module on generated files.
#include "core/csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/error_record.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

using Record = std::vector<std::u16string>;
using Records = std::vector<Record>;

struct Settings {
    char16_t sep = u',';
    char16_t quote = u'"';
    int trim = 1;
    int skip = 0;
};

void Apply(CRQcFP& fp, const Settings& s) {
    _RQcFP_CSVINFO_* info = fp.GetCsvInfo();
    info->separator = s.sep;
    info->quote = s.quote;
    info->trim = s.trim;
    fp.SetSkipEofMark(s.skip);
}

Record ToRecord(const CRQcSTR& list) {
    Record rec;
    for (int i = 0; i < list.GetCount(); ++i) {
        const char16_t* f = list.Get(i);
        EXPECT_NE(f, nullptr) << "field " << i;
        rec.emplace_back(f ? f : u"");
    }
    return rec;
}

// Every record up to the end; the call after the last record gives 1.
Records ReadAll(CRQcFP& fp) {
    Records out;
    CRQcSTR list;
    for (int guard = 0; guard < 100000; ++guard) {
        int r = fp.GetCSV(list);
        if (r == 1) {
            EXPECT_EQ(list.GetCount(), 0);
            return out;
        }
        EXPECT_EQ(r, 0);
        if (r != 0) return out;
        out.push_back(ToRecord(list));
    }
    ADD_FAILURE() << "no end";
    return out;
}

Records ReadString(const std::u16string& text, const Settings& s = {}) {
    CRQcFP fp;
    EXPECT_EQ(fp.OpenStringReadOnly(text.c_str()), 0);
    Apply(fp, s);
    return ReadAll(fp);
}

// The record a write buffer receives from PutCSV, and PutCSV's result.
struct Written {
    int result;
    std::u16string text;
};
Written WriteRecord(const std::vector<const char16_t*>& fields, const Settings& s = {}) {
    CRQcSTR list;
    for (const char16_t* f : fields) list.Add(f);
    CRQcFP fp;
    EXPECT_EQ(fp.OpenWriteBuffer(), 0);
    Apply(fp, s);
    Written w;
    w.result = fp.PutCSV(list);
    const char16_t* buf = fp.GetBuffer();
    w.text = buf ? buf : u"";
    return w;
}

std::u16string FromHex(const std::string& hex) {
    std::u16string s;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
        unsigned lo = std::stoul(hex.substr(i, 2), nullptr, 16);
        unsigned hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
        s += static_cast<char16_t>(lo | hi << 8);
    }
    return s;
}

// "R x<hex> x<hex> ..." (UTF-16LE hex of each field) to a record.
Record ParseRecordLine(const std::string& line) {
    std::istringstream in(line.substr(1));
    Record rec;
    for (std::string tok; in >> tok;) rec.push_back(FromHex(tok.substr(1)));
    return rec;
}

std::string Escaped(const std::u16string& s) {
    std::string out;
    char buf[16];
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// Where two record lists part, for failure messages that stay short.
std::string FirstDifference(const Records& actual, const Records& expected) {
    if (actual == expected) return "equal";
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    std::string msg = "records " + std::to_string(actual.size()) + " vs " + std::to_string(expected.size()) +
                      "; first difference at record " + std::to_string(i);
    auto show = [](const Records& r, std::size_t k) {
        if (k >= r.size()) return std::string(" (none)");
        std::string t;
        for (const std::u16string& f : r[k]) t += " [" + Escaped(f.size() > 200 ? f.substr(0, 200) + u"..." : f) + "]";
        return t;
    };
    return msg + "\n  actual:  " + show(actual, i) + "\n  expected:" + show(expected, i);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class CsvFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qvr::testsupport::makeTempDir("qvr_csv_");
        ASSERT_FALSE(dir_.empty()) << "cannot make a folder for qvr_csv_";
        qvr::testing::resetErrorRecord();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    void WriteBytes(const std::string& leaf, const std::string& bytes) const {
        std::ofstream out(Path(leaf), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadBytes(const std::string& leaf) const {
        std::ifstream in(Path(leaf), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Records ReadFile(const std::string& leaf, const Settings& s = {}) const {
        CRQcFP fp;
        EXPECT_EQ(fp.OpenFile(Path(leaf).c_str(), CRQcFP::kReadAnsi), 0);
        Apply(fp, s);
        return ReadAll(fp);
    }

    // Runs a Python script (written to the folder) with arguments; its
    // standard output. The script must succeed.
    std::string RunPython(const std::string& script, const std::string& args) const {
        std::string path = Path("script.py");
        {
            std::ofstream out(path);
            out << script;
        }
        std::string cmd = std::string(QVR_PYTHON) + " " + Quote(path) + " " + args;
        std::FILE* p = popen(cmd.c_str(), "r");
        EXPECT_NE(p, nullptr);
        if (!p) return {};
        std::string out;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << cmd << "\n" << out.substr(0, 2000);
        return out;
    }

    fs::path dir_;
};

// --- the reader's rules ----------------------------------------------------

struct ReadCase {
    const char* what;
    std::u16string input;
    Settings settings;
    Records expected;
};

TEST(CsvReader, Rules) {
    Settings noTrim;
    noTrim.trim = 0;
    Settings blankSep;
    blankSep.sep = u' ';
    Settings noQuote;
    noQuote.quote = 0;
    Settings semicolonApostrophe;
    semicolonApostrophe.sep = u';';
    semicolonApostrophe.quote = u'\'';
    Settings tab;
    tab.sep = u'\t';
    Settings skip;
    skip.skip = 1;

    const ReadCase cases[] = {
        {"empty text", u"", {}, {}},
        {"empty line is a record without fields", u"\na\n", {}, {{}, {u"a"}}},
        {"CR LF alone is an empty record", u"\r\n", {}, {{}}},
        {"separator before the end adds no field", u"a,b,", {}, {{u"a", u"b"}}},
        {"separator before LF adds an empty field", u"a,b,\n", {}, {{u"a", u"b", u""}}},
        {"blank after the last separator gives an empty field", u"a, ", {}, {{u"a", u""}}},
        {"CR ignored everywhere", u"a\r\nb\nc\rd\r\n\re,\rf\n", {}, {{u"a"}, {u"b"}, {u"cd"}, {u"e", u"f"}}},
        {"quoted LF becomes CR LF", u"\"a\nb\",c\n\"x\r\ny\"", {}, {{u"a\r\nb", u"c"}, {u"x\r\ny"}}},
        {"doubled quote in an unquoted field", u"a\"\"b,a\"b\n", {}, {{u"a\"b", u"a\"b"}}},
        {"doubled quote in a quoted field", u"\"a\"\"b\",\"\"\"\"\n", {}, {{u"a\"b", u"\""}}},
        {"a lone inner quote stays", u"\"a\"b\"\n", {}, {{u"a\"b"}}},
        {"empty quoted fields", u"\"\",\"\"\n", {}, {{u"", u""}}},
        {"quoted separator", u"\"a,b\",c\n", {}, {{u"a,b", u"c"}}},
        {"a blank cancels the closing quote", u"\"a\" ,b\",c\n", {}, {{u"a\" ,b", u"c"}}},
        {"CR between closing quote and LF", u"\"a\"\r\n\"b\"", {}, {{u"a"}, {u"b"}}},
        {"unterminated quote runs to the end", u"\"ab\ncd", {}, {{u"ab\r\ncd"}}},
        {"leading blanks trimmed, trailing kept", u"  \"a b\",  c  \n", {}, {{u"a b", u"c  "}}},
        {"a line of blanks is an empty record", u"   \nx\n", {}, {{}, {u"x"}}},
        {"no trimming", u"  a, \"b\"\n", noTrim, {{u"  a", u" \"b\""}}},
        {"blank separator never trims", u"a  b\n", blankSep, {{u"a", u"", u"b"}}},
        {"no quote character", u"\"a,b\"\"\n", noQuote, {{u"\"a", u"b\"\""}}},
        {"other separator and quote", u"'a;b''c';d,e\n", semicolonApostrophe, {{u"a;b'c", u"d,e"}}},
        {"tab separator, blanks trimmed", u"a b\t c\n", tab, {{u"a b", u"c"}}},
        {"end-of-file mark alone", u"\x1A", skip, {}},
        {"end-of-file mark at each record start", u"\x1A" u"a,b\n\x1A" u"c", skip, {{u"a", u"b"}, {u"c"}}},
        {"only one mark is skipped", u"\x1A\x1A" u"a", skip, {{u"\x1A" u"a"}}},
        {"mark kept without the flag", u"\x1A" u"a", {}, {{u"\x1A" u"a"}}},
        {"mark inside a record is data", u"a,\x1A" u"b", skip, {{u"a", u"\x1A" u"b"}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadString(c.input, c.settings), c.expected);
    }
}

TEST(CsvReader, RefusesStreamsNotOpenForReading) {
    CRQcSTR list;
    list.Add(u"old");
    CRQcFP closed;
    EXPECT_EQ(closed.GetCSV(list), -1);
    EXPECT_EQ(list.GetCount(), 0);

    CRQcFP writer;
    ASSERT_EQ(writer.OpenWriteBuffer(), 0);
    list.Add(u"old");
    EXPECT_EQ(writer.GetCSV(list), -1);
    EXPECT_EQ(list.GetCount(), 0);
}

// Fields are kept whole, whatever their length: longer than the stream's
// temp buffer, with a quoted line break across its end, and far longer.
TEST_F(CsvFiles, LongFieldsAreKeptWhole) {
    const std::u16string a4500(4500, u'a');
    std::u16string quoted = std::u16string(3999, u'q') + u"\r\n" + std::u16string(700, u'r') + u"\"";
    std::u16string huge;
    for (int i = 0; i < 60000; ++i) huge += static_cast<char16_t>(u'A' + i % 26);

    std::u16string text = a4500 + u",x\n\"" + std::u16string(3999, u'q') + u"\n" + std::u16string(700, u'r') +
                          u"\"\"\",y\n" + huge + u"\nlast";
    Records expected = {{a4500, u"x"}, {quoted, u"y"}, {huge}, {u"last"}};
    EXPECT_EQ(ReadString(text), expected);

    // The same through a CP932 file and a UTF-16BE file.
    std::string ansi;
    for (char16_t c : text) ansi += static_cast<char>(c);
    WriteBytes("long.csv", ansi);
    EXPECT_EQ(ReadFile("long.csv"), expected);
    std::string be = "\xFE\xFF";
    for (char16_t c : text) {
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    WriteBytes("long16.csv", be);
    EXPECT_EQ(ReadFile("long16.csv"), expected);
}

// A file read in CP932 goes over its read-ahead block by quicker paths
// than text in memory, which a byte stream reads character by character:
// both must give the same records and leave the stream at the same places,
// wherever the tricky bytes fall against the block's 16-byte steps (a
// prefix of 0 .. 33 bytes moves them along). Without a byte 0xFF, which
// ends only a file's text.
TEST_F(CsvFiles, FileReadsAsMemoryReadsWhereverBytesFall) {
    const std::string texts[] = {
        "123456,2024/06/07,,Tokyo,\"a,b\",\"x\"\"y\"\"\",\"1\r\n2\"\r\n",
        // pairs and half-width katakana, a pair with an ASCII second byte
        // (0x81 0x2C: not a separator) and blanks before them
        "\x93\x8C\x8B\x9E,  \xB6\xC5, \x81\x2C\x81\x22,\x82\xA0\x82\xA2\n",
        // a lead byte before LF and before a quote
        "a\x81\n\"b\x81\"\",c\n",
        // closing-quote candidates: CR, NUL, blanks after them
        "\"a\"\r,\"b\"\0,\"c\" ,\"d\"\"\",\"e\"\r\n\"\"\"\"\n",
        // quotes inside unquoted fields, doubled and alone
        "a\"b,a\"\"b,a\"\"\"b,\"\n\"\n",
        // empty records, blank lines, CRs alone
        "\n\r\n  \r\n\r\r\n,\n,,\n",
        // the end-of-file mark at a record's start and inside one
        "\x1A\x1A" "a,b\n\x1A\n" "c\x1A,d\n",
        // bytes of no character, lead bytes at a field's start
        "\x80,\xA0,\xFD,\x81\x7F,\x9F\x40\x9F,\xE0\xFC\n",
        // a long field of ASCII and pairs, then a short one
        std::string(40, 'x') + "\x82\xA0\x82\xA2\x82\xA4" + std::string(37, 'y') + ",z\r\n",
    };
    const Settings settings[] = {
        {}, {u';', u'"', 1, 0}, {u',', u'\'', 0, 1}, {u',', 0, 1, 0}, {u'\t', u'"', 1, 1},
    };
    // The widest vectors again afterwards, also when a check fails.
    struct Widest {
        ~Widest() { CRQcFP::SetCsvVectorLevel(2); }
    } widest;
    // Every vector width the quick readers may take.
    for (int level = 2; level >= 0; --level) {
        for (const std::string& text : texts)
            for (const Settings& s : settings)
                for (std::size_t shift = 0; shift < 34; ++shift) {
                    CRQcFP::SetCsvVectorLevel(level);
                    const std::string bytes = std::string(shift, 'p') + "\n" + text + text + "tail";
                    std::u16string shown;
                    for (unsigned char c : text) shown += static_cast<char16_t>(c);
                    SCOPED_TRACE(testing::Message() << "text " << Escaped(shown) << " shift " << shift << " separator "
                                                    << int(s.sep) << " vectors " << level);
                    WriteBytes("shift.csv", bytes);
                    CRQcFP file;
                    ASSERT_EQ(file.OpenFile(Path("shift.csv").c_str(), CRQcFP::kReadAnsi), 0);
                    Apply(file, s);
                    CRQcFPB fpb;
                    ASSERT_EQ(fpb.Write(bytes.data(), static_cast<int>(bytes.size())), 1);
                    ASSERT_GE(fpb.Seek(0), 0);
                    CRQcFP memory;
                    ASSERT_EQ(memory.AttachFpb(&fpb, CRQcFP::kReadAnsi), 0);
                    Apply(memory, s);
                    CRQcSTR a, b;
                    for (int record = 0;; ++record) {
                        ASSERT_EQ(file.Tell(), memory.Tell()) << "record " << record;
                        const int ra = file.GetCSV(a);
                        ASSERT_EQ(ra, memory.GetCSV(b)) << "record " << record;
                        if (ra != 0) break;
                        ASSERT_EQ(ToRecord(a), ToRecord(b)) << "record " << record;
                    }
                }
    }
}

// The engine's strings end at NUL: a NUL character in a file is dropped
// instead of cutting the rest of its field.
TEST_F(CsvFiles, NulCharactersAreDropped) {
    WriteBytes("nul.csv", std::string("a\0b,\"c\0\",d\n", 11));
    EXPECT_EQ(ReadFile("nul.csv"), (Records{{u"ab", u"c", u"d"}}));
    WriteBytes("nul16.csv", std::string("\xFF\xFEx\0\0\0y\0\n\0", 10));
    EXPECT_EQ(ReadFile("nul16.csv"), (Records{{u"xy"}}));
}

// Where this reader departs from RFC 4180 on purpose. Each row holds the
// input, this reader's records and the records of Python's csv module
// (default dialect), which follows the RFC and is checked here too, so the
// table shows both readings side by side.
TEST_F(CsvFiles, DeliberateDifferencesFromRfc4180) {
    struct Difference {
        const char* what;
        std::string input;
        Records ours;
        Records python;
    };
    const Difference table[] = {
        {"CR is ignored, not a line end", "a\rb\r\n", {{u"ab"}}, {{u"a"}, {u"b"}}},
        {"CR inside quotes is ignored", "\"a\rb\"\r\n", {{u"ab"}}, {{u"a\rb"}}},
        {"quoted LF is read as CR LF", "\"a\nb\"\n", {{u"a\r\nb"}}, {{u"a\nb"}}},
        {"leading blanks are trimmed", "  a,  b\r\n", {{u"a", u"b"}}, {{u"  a", u"  b"}}},
        {"a line of blanks is an empty record", "  \r\n", {{}}, {{u"  "}}},
        {"an empty line is a record, also the last one", "a\r\n\r\n", {{u"a"}, {}}, {{u"a"}, {}}},
        {"a separator at the very end adds no field", "a,b,", {{u"a", u"b"}}, {{u"a", u"b", u""}}},
        {"a doubled quote in an unquoted field is one quote", "a\"\"b\r\n", {{u"a\"b"}}, {{u"a\"\"b"}}},
        {"an inner quote of a quoted field stays in place", "\"a\"b\"\r\n", {{u"a\"b"}}, {{u"ab\""}}},
        {"a blank after the closing quote keeps the field open", "\"a\" ,b\r\n", {{u"a\" ,b\r\n"}}, {{u"a ", u"b"}}},
    };
    std::string paths;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        std::string leaf = "diff" + std::to_string(i) + ".csv";
        WriteBytes(leaf, table[i].input);
        paths += ' ';
        paths += Quote(Path(leaf));
    }
    const std::string script = R"PY(
import csv, sys
for path in sys.argv[1:]:
    with open(path, encoding="ascii", newline="") as f:
        for rec in csv.reader(f):
            print("R", *["x" + v.encode("utf-16-le").hex() for v in rec])
    print("E")
)PY";
    std::istringstream out(RunPython(script, paths));
    std::string line;
    for (const Difference& d : table) {
        SCOPED_TRACE(d.what);
        Records python;
        while (std::getline(out, line) && line != "E") python.push_back(ParseRecordLine(line));
        EXPECT_EQ(python, d.python);
        std::u16string text(d.input.begin(), d.input.end());
        EXPECT_EQ(ReadString(text), d.ours);
    }
}

// Python's csv writer makes well-formed files (random separators, quote
// characters, line ends, quotes, blanks and line breaks inside fields,
// Japanese text, long fields; CP932, UTF-16LE and UTF-16BE with their
// marks) and reads them back with skipinitialspace, which is this reader's
// trimming; the expected fields then get this reader's line breaks (CR
// dropped, LF as CR LF).
TEST_F(CsvFiles, ReaderAgreesWithPythonOnGeneratedFiles) {
    const std::string script = R"PY(
import csv, io, random, sys
out_dir, seed = sys.argv[1], int(sys.argv[2])
rnd = random.Random(seed)
common = list("abZ019  \"',;\t") + ["\n", "\r\n", "あ", "漢", "字", "ｶ", "ﾅ", "①", "～", "髙"]
encodings = [("cp932", b""), ("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")]
def field(alphabet):
    k = rnd.choice([0, 0, 1, 2, 3, 5, 8, 20])
    if rnd.random() < 0.01:
        k = rnd.randint(3990, 9000)
    return "".join(rnd.choice(alphabet) for _ in range(k))
def ours(v):
    return v.replace("\r\n", "\n").replace("\r", "").replace("\n", "\r\n")
for case in range(24):
    enc, bom = encodings[case % 3]
    delim = rnd.choice([",", ";", "\t"])
    quote = rnd.choice(["\"", "'"])
    term = rnd.choice(["\r\n", "\n"])
    # Python's writer quotes a lone CR only when its line end holds one.
    alphabet = common + (["\U0001F600", "\u00e9"] if enc != "cp932" else []) + (["\r"] if term == "\r\n" else [])
    rows = []
    for _ in range(rnd.randint(1, 80)):
        row = [field(alphabet) for _ in range(rnd.choice([0, 1, 1, 2, 3, 5, 20]))]
        if len(row) == 1 and row[0] != "" and row[0].strip(" ") == "":
            row[0] += "x"   # a line of blanks is an empty record here
        rows.append(row)
    buf = io.StringIO(newline="")
    csv.writer(buf, delimiter=delim, quotechar=quote, lineterminator=term).writerows(rows)
    text = buf.getvalue()
    if rows[-1] and rows[-1][-1] != "" and rnd.random() < 0.5:
        text = text[: -len(term)]
    path = "%s/gen%d.csv" % (out_dir, case)
    with open(path, "wb") as f:
        f.write(bom + text.encode(enc))
    print("FILE", path, ord(delim), ord(quote))
    for rec in csv.reader(io.StringIO(text, newline=""), delimiter=delim, quotechar=quote, skipinitialspace=True):
        print("R", *["x" + ours(v).encode("utf-16-le").hex() for v in rec])
print("END")
)PY";
    for (int seed : {1, 2, 3}) {
        std::istringstream out(RunPython(script, Quote(dir_.string()) + " " + std::to_string(seed)));
        std::string line, path;
        Settings s;
        Records expected;
        int files = 0;
        auto check = [&] {
            if (path.empty()) return;
            SCOPED_TRACE(path);
            CRQcFP fp;
            ASSERT_EQ(fp.OpenFile(path.c_str(), CRQcFP::kReadAnsi), 0);
            Apply(fp, s);
            Records got = ReadAll(fp);
            EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
            ++files;
        };
        while (std::getline(out, line)) {
            if (line.rfind("FILE ", 0) == 0 || line == "END") {
                check();
                if (line == "END") break;
                std::istringstream f(line.substr(5));
                unsigned sep = 0, quote = 0;
                f >> path >> sep >> quote;
                s = Settings{};
                s.sep = static_cast<char16_t>(sep);
                s.quote = static_cast<char16_t>(quote);
                expected.clear();
            } else if (line.rfind("R", 0) == 0) {
                expected.push_back(ParseRecordLine(line));
            }
        }
        EXPECT_EQ(files, 24) << "seed " << seed;
    }
}

// The probe prints each record as one JSON array per line: Python's csv
// module makes and reads the file, Python's json module reads the probe.
TEST_F(CsvFiles, ProbePrintsRecordsAsJson) {
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe";
    if (!fs::exists(probe)) GTEST_SKIP() << "qvrprobe is not built: " << probe;
    const std::string script = R"PY(
import csv, io, json, subprocess, sys
probe, out_dir = sys.argv[1], sys.argv[2]
def run(*args):
    return subprocess.run([probe, "csv", *args], capture_output=True)
def check(name, got, want):
    if got != want:
        print("MISMATCH", name, repr(got)[:400], repr(want)[:400])
rows = [["a", "b \"c\"", ""], [], ["日本語", "x\r\ny", " lead", "tab\tin"], ["\U0001F600;", "'q'", "\x01\\"]]
for enc, bom, args, delim, quote in [("cp932", b"", (), ",", "\""), ("utf-16-le", b"\xff\xfe", (";", "'"), ";", "'")]:
    if enc == "cp932":
        rows_enc = [[v.replace("\U0001F600", "") for v in r] for r in rows]
    else:
        rows_enc = rows
    buf = io.StringIO(newline="")
    csv.writer(buf, delimiter=delim, quotechar=quote, lineterminator="\r\n").writerows(rows_enc)
    path = out_dir + "/probe_" + enc + ".csv"
    with open(path, "wb") as f:
        f.write(bom + buf.getvalue().encode(enc))
    r = run(path, *args)
    check(enc + " status", (r.returncode, r.stderr), (0, b""))
    got = [json.loads(line) for line in r.stdout.decode("utf-8").splitlines()]
    want = [[v.replace("\r\n", "\n").replace("\n", "\r\n") for v in rec]
            for rec in csv.reader(io.StringIO(buf.getvalue(), newline=""), delimiter=delim, quotechar=quote, skipinitialspace=True)]
    check(enc + " records", got, want)
# A lone surrogate comes out escaped, so the line stays UTF-8.
path = out_dir + "/lone.csv"
with open(path, "wb") as f:
    f.write(b"\xff\xfe" + "a\ud800b,c".encode("utf-16-le", "surrogatepass"))
r = run(path)
check("lone surrogate", [json.loads(line) for line in r.stdout.decode("utf-8").splitlines()], [["a\ud800b", "c"]])
r = run(out_dir + "/missing.csv")
check("missing file", (r.returncode != 0, b"cannot open" in r.stderr), (True, True))
r = run(path, ",,", "\"")
check("bad separator", r.returncode != 0, True)
print("DONE")
)PY";
    std::string out = RunPython(script, Quote(probe) + " " + Quote(dir_.string()));
    EXPECT_EQ(out, "DONE\n");
}

// --- the writer --------------------------------------------------------------

TEST(CsvWriter, RecordForms) {
    Settings semicolon;
    semicolon.sep = u';';
    struct Case {
        const char* what;
        std::vector<const char16_t*> fields;
        Settings settings;
        std::u16string expected;
    };
    const Case cases[] = {
        {"quoting, a NULL and an empty field", {u"a b", u"x\"y", nullptr, u""}, {}, u"\"a b\",\"x\"\"y\",,\r\n"},
        {"empty record", {}, {}, u"\r\n"},
        {"line break inside a field loses its CR", {u"a\r\nb", u"c"}, {}, u"\"a\nb\",c\r\n"},
        {"only the stream's separator needs quotes", {u"a;b", u"c,d"}, semicolon, u"\"a;b\";c,d\r\n"},
        {"plain fields stay plain", {u"abc", u"日本", u"\t"}, {}, u"abc,日本,\t\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Written w = WriteRecord(c.fields, c.settings);
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(w.text, c.expected);
    }
}

// A record the writer must refuse is refused before anything is written.
TEST(CsvWriter, RefusesWithoutWritingAnything) {
    Settings noQuote;
    noQuote.quote = 0;
    Written w = WriteRecord({u"ok", u"a b"}, noQuote);
    EXPECT_EQ(w.result, -1);
    EXPECT_EQ(w.text, u"");
    w = WriteRecord({u"ok", u"fine"}, noQuote);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, u"ok,fine\r\n");

    Settings noSep;
    noSep.sep = 0;
    w = WriteRecord({u"a", u"b"}, noSep);
    EXPECT_EQ(w.result, -1);
    EXPECT_EQ(w.text, u"");

    CRQcSTR list;
    list.Add(u"a");
    CRQcFP reader;
    ASSERT_EQ(reader.OpenStringReadOnly(u"x"), 0);
    EXPECT_EQ(reader.PutCSV(list), -1);
    CRQcFP closed;
    EXPECT_EQ(closed.PutCSV(list), -1);
}

TEST(CsvWriter, LongFieldsAreWrittenWhole) {
    const std::u16string plain(6000, u'p');
    std::u16string quoted;
    for (int i = 0; i < 3000; ++i) quoted += i % 100 == 0 ? u"\"" : u"w ";
    Written w = WriteRecord({plain.c_str(), quoted.c_str()});
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(ReadString(w.text), (Records{{plain, quoted}}));
}

TEST_F(CsvFiles, LossyAnsiIsReported) {
    CRQcFP fp;
    ASSERT_EQ(fp.OpenFile(Path("lossy.csv").c_str(), CRQcFP::kWriteAnsi), 0);
    CRQcSTR list;
    list.Add(u"ก");  // no CP932 form
    EXPECT_EQ(fp.PutCSV(list), 1);
    list.Init();
    list.Add(u"漢字");
    EXPECT_EQ(fp.PutCSV(list), 0);
    ASSERT_EQ(fp.Close(), 0);
    EXPECT_EQ(ReadBytes("lossy.csv"), "?\r\n\x8a\xbf\x8e\x9a\r\n");
}

// Random records written with PutCSV in each encoding and with several
// separators and quote characters, read back by Python's csv module and by
// this reader.
TEST_F(CsvFiles, WriterOutputReadsBackInPython) {
    const std::u16string alphabet[] = {u"a", u"Z", u"0", u" ", u"\"", u"'", u",", u";", u"\t", u"\n", u"\r\n",
                                       u"あ", u"漢", u"ｶ", u"①", u"～", u"髙"};
    std::mt19937 rng(4711);
    struct Setup {
        int mode;
        char16_t sep, quote;
        const char* encoding;
    };
    const Setup setups[] = {
        {CRQcFP::kWriteAnsi, u',', u'"', "cp932"},
        {CRQcFP::kWriteUtf16Le, u';', u'\'', "utf-16"},
        {CRQcFP::kWriteUtf16Be, u'\t', u'"', "utf-16"},
    };
    const std::string script = R"PY(
import csv, sys
path, enc, delim, quote = sys.argv[1], sys.argv[2], chr(int(sys.argv[3])), chr(int(sys.argv[4]))
with open(path, encoding=enc, newline="") as f:
    for rec in csv.reader(f, delimiter=delim, quotechar=quote):
        print("R", *["x" + v.encode("utf-16-le").hex() for v in rec])
)PY";
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.mode);
        Records records;
        for (int r = 0; r < 200; ++r) {
            Record rec;
            int n = static_cast<int>(rng() % 6);
            for (int i = 0; i < n; ++i) {
                std::u16string f;
                int len = rng() % 50 == 0 ? 4000 + static_cast<int>(rng() % 3000) : static_cast<int>(rng() % 9);
                for (int k = 0; k < len; ++k) f += alphabet[rng() % std::size(alphabet)];
                rec.push_back(f);
            }
            if (rec.size() == 1 && rec[0].empty()) rec[0] = u"x";  // one empty field writes an empty line
            records.push_back(rec);
        }
        std::string leaf = "out" + std::to_string(setup.mode) + ".csv";
        {
            CRQcFP fp;
            ASSERT_EQ(fp.OpenFile(Path(leaf).c_str(), setup.mode), 0);
            Apply(fp, Settings{setup.sep, setup.quote, 1, 0});
            for (const Record& rec : records) {
                CRQcSTR list;
                for (const std::u16string& f : rec) list.Add(f.c_str());
                ASSERT_EQ(fp.PutCSV(list), 0);
            }
            ASSERT_EQ(fp.Close(), 0);
        }
        // Python reads the LF the writer wrote for every line break; this
        // reader gives CR LF for it.
        Records expected, crlf;
        for (const Record& rec : records) {
            Record e, c;
            for (std::u16string f : rec) {
                for (std::size_t p; (p = f.find(u'\r')) != std::u16string::npos;) f.erase(p, 1);
                e.push_back(f);
                for (std::size_t p = 0; (p = f.find(u'\n', p)) != std::u16string::npos; p += 2) f.insert(p, 1, u'\r');
                c.push_back(f);
            }
            expected.push_back(e);
            crlf.push_back(c);
        }
        std::istringstream out(RunPython(script, Quote(Path(leaf)) + " " + setup.encoding + " " +
                                                     std::to_string(setup.sep) + " " + std::to_string(setup.quote)));
        Records python;
        for (std::string line; std::getline(out, line);) python.push_back(ParseRecordLine(line));
        EXPECT_TRUE(python == expected) << FirstDifference(python, expected);
        Records ours = ReadFile(leaf, Settings{setup.sep, setup.quote, 1, 0});
        EXPECT_TRUE(ours == crlf) << FirstDifference(ours, crlf);
    }
}

// --- the quoted form of one field ---------------------------------------------

TEST(CsvQuote, Rqcsquot) {
    struct Case {
        const char16_t* src;
        int n;
        const char16_t* seps;
        char16_t quote;
        int result;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"abc", 4000, u",", u'"', 0, u"abc"},
        {u"a b", 4000, u",", u'"', 0, u"\"a b\""},
        {u"x\"y", 4000, u",", u'"', 0, u"\"x\"\"y\""},
        {u"a\r\nb", 4000, u",", u'"', 0, u"\"a\nb\""},
        {u"a\rb", 4000, u",", u'"', 0, u"a\rb"},
        {u"a;b", 4000, u",", u'"', 0, u"a;b"},
        {u"a;b", 4000, u",;", u'"', 0, u"\"a;b\""},
        {u"a,b", 4000, nullptr, u'"', 0, u"a,b"},
        {u"it's", 4000, u",", u'\'', 0, u"'it''s'"},
        {u"", 4000, u",", u'"', 0, u""},
        // Limits: an unquoted field shorter than n; a quoted form with its
        // NUL within n + 1 characters.
        {u"abc", 4, u",", u'"', 0, u"abc"},
        {u"abcd", 4, u",", u'"', -1, u""},
        {u"a b", 5, u",", u'"', 0, u"\"a b\""},
        {u"a b", 4, u",", u'"', -1, u""},
        {u"\"", 3, u",", u'"', -1, u""},
        {u"\"", 4, u",", u'"', 0, u"\"\"\"\""},
        {u"", 0, u",", u'"', -1, u""},
        // Without a quote character a field that needs quotes has no form.
        {u"a b", 4000, u",", 0, -1, u""},
        {u"ab", 4000, u",", 0, 0, u"ab"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        std::vector<char16_t> dst(static_cast<std::size_t>(c.n) + 1, u'#');
        EXPECT_EQ(rqcsquot(c.src, dst.data(), c.n, c.seps, c.quote), c.result);
        EXPECT_EQ(std::u16string(dst.data()), c.expected);
    }
    char16_t dst[8];
    EXPECT_EQ(rqcsquot(nullptr, dst, 7, u',', u'"'), -1);
    EXPECT_EQ(rqcsquot(u"a", nullptr, 7, u',', u'"'), -1);
    EXPECT_EQ(rqcsquot(u"a", dst, -1, u',', u'"'), -1);
    EXPECT_EQ(rqcsquot(u"a,b", dst, 7, u',', u'"'), 0);
    EXPECT_EQ(std::u16string(dst), u"\"a,b\"");
}

TEST(CsvQuote, QuotSUsesTheTempBuffer) {
    CRQcFP fp;
    const char16_t* q = fp.QuotS(u"a b", u',', u'"');
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, fp.GetTempS());
    EXPECT_EQ(std::u16string(q), u"\"a b\"");
    EXPECT_EQ(fp.QuotS(nullptr, u',', u'"'), nullptr);
    EXPECT_EQ(fp.QuotS(u"a b", u',', 0), nullptr);  // no form without a quote character
}

// QuotS gives every field, of any length, the form PutCSV writes: around
// the temp buffer's 4000 characters, with quotes and CRs, and far beyond.
TEST(CsvQuote, QuotSMatchesPutCsvAtAnyLength) {
    std::vector<std::u16string> fields;
    for (std::size_t n : {3998u, 3999u, 4000u, 4001u, 9000u, 100000u}) {
        fields.push_back(std::u16string(n, u'a'));
        fields.push_back(std::u16string(n - 1, u'a') + u" ");
        fields.push_back(std::u16string(n / 2, u'"') + std::u16string(n - n / 2, u'b'));
        fields.push_back(std::u16string(n, u'\r') + u"x");
        fields.push_back(std::u16string(n, u'\r') + u"x,");
    }
    for (const std::u16string& field : fields) {
        SCOPED_TRACE(field.size());
        CRQcFP out;
        ASSERT_EQ(out.OpenWriteBuffer(), 0);
        CRQcSTR record;
        ASSERT_EQ(record.Add(field.c_str()), 0);
        ASSERT_EQ(out.PutCSV(record), 0);
        const char16_t* q = out.QuotS(field.c_str(), u',', u'"');
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(std::u16string(out.GetBuffer()) == std::u16string(q) + u"\r\n");
        EXPECT_EQ(q, out.GetTempS());
    }
}

}  // namespace
