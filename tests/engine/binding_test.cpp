// Data binding: opening data definitions of every kind, the first and last
// record of a definition, the row cache, binary cells of the work-file
// pair, field lookup, connection strings and sample data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/error_list.h"
#include "core/fpi.h"
#include "core/message_table.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "core/db_odbc_fixture.h"

namespace {

using qvr::testsupport::TempDir;

// A null pointer becomes "(null)", so a lookup that finds nothing shows up as an ordinary string
// mismatch in the comparisons below. Passing null straight to the conversion or to std::string
// would not give a readable failure.
std::string utf8(const char16_t* s) { return s ? qvr::utf16ToUtf8(s) : std::string("(null)"); }

// Binary mode keeps the bytes exactly as given, which the side file of raw lengths below depends
// on. The stream is a temporary, so it is flushed and closed by the end of the statement and the
// file can be opened as soon as this returns. An existing file is replaced.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A data definition node of kind `kind` named `name`.
CRQcATTR* addDefinition(CRQrcRPT& report, const char16_t* name, int kind)
{
    CRQcATTRL* list = nullptr;
    // EXPECT is used because the fatal ASSERT macros only compile in functions returning void, and
    // this one returns the node.
    EXPECT_EQ(report.GetCAL(RQRC_LIST_DATA, &list), 0);
    CRQcATTR* def = list->Add();
    def->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    def->SetS(RQRC_NAME, name);
    def->SetI(RQRC_DATA_KIND, kind);
    // With the flag at 1 the first line of a CSV supplies the field names and is not counted as a
    // record. A test that wants names from the definition sets it back to 0 afterwards.
    def->SetI(RQRC_DATA_FIELD_FLAG, 1);
    return def;
}

// The path arrives as bytes and is decoded with the system code page, because attributes hold
// UTF-16 text. With `direct` at 0 the report reads its own work copy of the data; with 1 it reads
// the source itself.
CRQcATTR* addCsv(CRQrcRPT& report, const char16_t* name, const std::string& path, int direct = 0)
{
    CRQcATTR* def = addDefinition(report, name, RQRC_DATA_KIND_CSV);
    def->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(path).c_str());
    def->SetS(RQRC_DATA_DELIMITER, u",");
    def->SetS(RQRC_DATA_QUOTE, u"\"");
    def->SetI(RQRC_DATA_DIRECT, direct);
    return def;
}

// Writes a header and ten records. Record r, counted from 0, holds the number r + 1 and the text
// "r" plus that number, so a test can work out the expected cell from a record index: record 9
// holds 10 and "r10".
std::string tenRecords(const TempDir& dir)
{
    std::string text = "n,name\n";
    for (int i = 1; i <= 10; ++i)
        text += std::to_string(i) + ",r" + std::to_string(i) + "\n";
    const std::string path = dir.path() + "/ten.csv";
    writeFile(path, text);
    return path;
}

TEST(Binding, FirstAndLastRecordOfADefinition)
{
    TempDir dir("qvr_bind_");
    const std::string path = tenRecords(dir);
    // (first, last) -> (offset, end) over 10 records.
    const struct {
        // `offset` counts from 0 and `end` is exclusive. A positive first is 1-based (3 gives
        // offset 2), a negative one counts back from the end (-1 gives 9), and 0 means the start.
        // A positive last is the end itself, 0 means all records, and a negative last drops that
        // many (-1 gives 9). Values outside the data are clamped: -11 gives offset 0, a last of 11
        // gives 10. An offset equal to the end stays as an empty range (4,3 gives 3,3), but one
        // beyond it resets both to 0 (5,3).
        int first, last, offset, end;
    } cases[] = {
        {0, 0, 0, 10},   {1, 0, 0, 10},  {3, 0, 2, 10},    {10, 0, 9, 10},  {11, 0, 10, 10},
        {-1, 0, 9, 10},  {-1, -1, 9, 9}, {-10, 0, 0, 10},  {-11, 0, 0, 10}, {0, 3, 0, 3},
        {0, 10, 0, 10},  {0, 11, 0, 10}, {0, -1, 0, 9},    {0, -9, 0, 1},   {0, -10, 0, 0},
        {4, 3, 3, 3},    {5, 3, 0, 0},    {3, 3, 2, 3},   {-3, -1, 7, 9},   {INT32_MIN, INT32_MIN, 0, 0},
    };
    for (const auto& c : cases) {
        CRQrcRPT report;
        CRQcATTR* def = addCsv(report, u"d", path);
        def->SetI(RQRC_FIRST_RECORD, c.first);
        def->SetI(RQRC_LAST_RECORD, c.last);
        CRQcERR errors;
        ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
        _RQRCRPT_DBINFO_* info = report.SearchDbInfo(u"d");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->offset, c.offset) << c.first << "," << c.last;
        EXPECT_EQ(info->end, c.end) << c.first << "," << c.last;
        EXPECT_EQ(CRQrcRPT::GetRecordCount(info), c.end - c.offset);
        // Nothing past the definition's last record is read.
        const int n = c.end - c.offset;
        // Get takes the field first and the record second, and records count from the definition's
        // offset. For first 0 and last 3, n is 3: the file does have a fourth record, but the
        // range ends before it, so Get returns null. SetCash still returns 0 there, and only
        // IsCached tells that no row was stored.
        EXPECT_EQ(CRQrcRPT::Get(info, 0, n), nullptr);
        EXPECT_EQ(CRQrcRPT::SetCash(info, n), 0);
        EXPECT_FALSE(CRQrcRPT::IsCached(info, n));
        // An empty range has no record 0 to compare. Otherwise record 0 is the one at `offset`:
        // with first 3 the offset is 2 and the cell reads "3".
        if (n > 0) {
            EXPECT_EQ(utf8(CRQrcRPT::Get(info, 0, 0)), std::to_string(c.offset + 1));
        }
    }
}

TEST(Binding, RowCacheKeepsThreeRowsFilledInTurn)
{
    TempDir dir("qvr_bind_");
    CRQrcRPT report;
    addCsv(report, u"d", tenRecords(dir));
    // The error list is optional. Without one, a failure shows only in the return value.
    ASSERT_EQ(report.CreateDB(nullptr), 0);
    _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
    // The first round fills slots 0, 1 and 2 with records 1, 4 and 7. The later rounds ask for
    // rows already held and must leave the slots as they are.
    for (int round = 0; round < 3; ++round)
        for (int r : {1, 4, 7})
            ASSERT_EQ(CRQrcRPT::SetCash(info, r), 0);
    EXPECT_EQ(info->cache[0].record, 1);
    EXPECT_EQ(info->cache[1].record, 4);
    EXPECT_EQ(info->cache[2].record, 7);
    // A fourth record takes the oldest-filled slot, then the next.
    ASSERT_EQ(CRQrcRPT::SetCash(info, 9), 0);
    // Record 9 replaces record 1 in slot 0, and record 2 below then replaces record 4 in slot 1.
    // Record 7 stays, since slot 2 is next in turn only after those two.
    EXPECT_EQ(info->cache[0].record, 9);
    ASSERT_EQ(CRQrcRPT::SetCash(info, 2), 0);
    EXPECT_EQ(info->cache[1].record, 2);
    EXPECT_EQ(info->cache[2].record, 7);
    // Cached rows answer Get; a field beyond the row is NULL.
    EXPECT_EQ(utf8(CRQrcRPT::Get(info, 1, 9)), "r10");
    // The file has two fields, 0 and 1, so 2 is the first index out of range. Both bad indexes are
    // tried on record 9, which is in the cache, so the check on cached rows is the one exercised.
    EXPECT_EQ(CRQrcRPT::Get(info, 2, 9), nullptr);
    EXPECT_EQ(CRQrcRPT::Get(info, -1, 9), nullptr);
    // Uncached records come from the source.
    EXPECT_EQ(utf8(CRQrcRPT::Get(info, 1, 5)), "r6");
}

TEST(Binding, FieldLookupAndImageColumns)
{
    TempDir dir("qvr_bind_");
    const std::string path = dir.path() + "/qvi.csv";
    // The columns are numbered 0 to 5, and column 3 has an empty name. The name b occurs twice,
    // plain in column 1 and with the prefix in column 4, which is what separates the two lookups.
    writeFile(path, "a,b,!qvi!pic,,!qvi!b,!qvi!photo\n1,2,3,4,5,6\n");
    CRQrcRPT report;
    addCsv(report, u"d", path);
    ASSERT_EQ(report.CreateDB(nullptr), 0);
    _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
    const struct {
        const char16_t* name;
        // GetFieldNo compares the whole name, so pic is not found without its prefix.
        // GetFieldNoQvi prefers a prefixed column and falls back to the plain name: b gives 4
        // rather than 1, while a, which has no prefixed column, gives 0. The full name !qvi!pic
        // gives 2 in both, and an empty name matches the unnamed column 3.
        int plain, qvi;
    } cases[] = {
        {u"a", 0, 0},  {u"b", 1, 4},  {u"pic", -1, 2}, {u"photo", -1, 5},
        {u"!qvi!pic", 2, 2}, {u"zz", -1, -1}, {u"", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRQrcRPT::GetFieldNo(info, c.name), c.plain) << utf8(c.name);
        EXPECT_EQ(CRQrcRPT::GetFieldNoQvi(info, c.name), c.qvi) << utf8(c.name);
    }
    EXPECT_EQ(CRQrcRPT::GetFieldNo(info, nullptr), -1);
    EXPECT_EQ(CRQrcRPT::GetFieldCount(info), 6);
    // A zeroed info has no open source. That is reported as -2, distinct from the -1 for a name
    // that is not among the fields.
    _RQRCRPT_DBINFO_ closed{};
    EXPECT_EQ(CRQrcRPT::GetFieldNo(&closed, u"a"), -2);
    EXPECT_EQ(CRQrcRPT::GetFieldCount(&closed), -2);

    // Names after a plain column are not image columns.
    const std::string other = dir.path() + "/qvi2.csv";
    writeFile(other, "!qvi!x,y\n1,2\n");
    CRQrcRPT second;
    addCsv(second, u"d", other);
    ASSERT_EQ(second.CreateDB(nullptr), 0);
    // Here the prefixed column is column 0, with no plain column ahead of it, and its short name
    // is not found. In the first file every prefixed column came after the plain a and b.
    EXPECT_EQ(CRQrcRPT::GetFieldNoQvi(second.GetDbInfo(0), u"x"), -1);
}

TEST(Binding, SamplePatterns)
{
    const struct {
        // %n is the record number from 1, and a number before the n is how many records share a
        // value: record / step + 1, so %2n gives 1, 1, 2, 2. A step of 0 acts as 1, and a step too
        // large for an int leaves these records at 1. %% gives one percent sign. Digits followed
        // by another letter, or by the end of the pattern, vanish with it (x%3yz gives xz), but a
        // % with no digits and no known letter is kept, as in %q and 50%.
        const char16_t* pattern;
        std::vector<const char*> first;  // records 0, 1, 2, 3
    } cases[] = {
        {u"A%n", {"A1", "A2", "A3", "A4"}},
        {u"%2n", {"1", "1", "2", "2"}},
        {u"%0n", {"1", "2", "3", "4"}},
        {u"100%%", {"100%", "100%", "100%", "100%"}},
        {u"x%3yz", {"xz", "xz", "xz", "xz"}},
        {u"50%", {"50%", "50%", "50%", "50%"}},
        {u"%q", {"%q", "%q", "%q", "%q"}},
        {u"a%12", {"a", "a", "a", "a"}},
        {u"%99999999999999n", {"1", "1", "1", "1"}},
        {u"商品%n号", {"商品1号", "商品2号", "商品3号", "商品4号"}},
    };
    for (const auto& c : cases)
        for (int r = 0; r < 4; ++r) {
            char16_t out[CRQrcRPT::kSampleChars];
            ASSERT_EQ(CRQrcRPT::GetSampleStr(r, c.pattern, out), 0);
            EXPECT_EQ(utf8(out), c.first[static_cast<std::size_t>(r)]) << utf8(c.pattern) << " record " << r;
        }
    // Output beyond the scratch fails, and the sample writes the pattern.
    std::u16string huge(5000, u'x');
    char16_t out[CRQrcRPT::kSampleChars];
    EXPECT_EQ(CRQrcRPT::GetSampleStr(0, huge.c_str(), out), -1);

    CRQrcRPT report;
    CRQcATTR* def = addDefinition(report, u"s", RQRC_DATA_KIND_SAMPLE);
    // The two lists are matched by position: pattern i produces the values of field i. No file is
    // involved, and the number of records comes from the sample count alone.
    CRQcSTR names, patterns;
    names.Add(u"code");
    names.Add(u"name");
    names.Add(u"big");
    patterns.Add(u"C%n");
    patterns.Add(u"N%2n");
    patterns.Add(huge.c_str());
    def->SetCS(RQRC_DATA_FIELD_NAMES, names);
    def->SetCS(RQRC_DATA_SAMPLE_PATTERNS, patterns);
    def->SetI(RQRC_DATA_SAMPLE_COUNT, 3);
    ASSERT_EQ(report.CreateDB(nullptr), 0);
    _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
    ASSERT_EQ(CRQrcRPT::GetRecordCount(info), 3);
    EXPECT_EQ(utf8(CRQrcRPT::GetFieldName(info, 1)), "name");
    EXPECT_EQ(utf8(CRQrcRPT::Get(info, 0, 2)), "C3");
    // Record 2 with a step of 2 gives 2 / 2 + 1 = 2, while C%n above has already reached 3.
    EXPECT_EQ(utf8(CRQrcRPT::Get(info, 1, 2)), "N2");
    EXPECT_EQ(std::u16string(CRQrcRPT::Get(info, 2, 1)), huge);
}

TEST(Binding, SampleCountsAboveAMillionAreRefusedWritingNothing)
{
    TempDir dir("qvr_bind_");
    // Temporary files are redirected into this test's own empty folder, so a work file left behind
    // by a refused definition would be seen there. This has to be in place before CreateDB runs.
    const qvr::testsupport::ScopedEnv tmp("TMPDIR", dir.path().c_str());
    // One record more than a million, and the largest int, which would also expose arithmetic that
    // overflows on the count.
    for (int count : {1000001, 2147483647}) {
        CRQrcRPT report;
        CRQcATTR* def = addDefinition(report, u"見本", RQRC_DATA_KIND_SAMPLE);
        CRQcSTR names, patterns;
        names.Add(u"code");
        patterns.Add(u"C%n");
        def->SetCS(RQRC_DATA_FIELD_NAMES, names);
        def->SetCS(RQRC_DATA_SAMPLE_PATTERNS, patterns);
        def->SetI(RQRC_DATA_SAMPLE_COUNT, count);
        CRQcERR errors;
        EXPECT_EQ(report.CreateDB(&errors), -1) << count;
        EXPECT_EQ(errors.GetErrorCode(0), 11009) << count;
        EXPECT_NE(utf8(errors.GetErrorMessage(0)).find("データ<見本>の準備中にエラーが発生しました。"), std::string::npos)
            << utf8(errors.GetErrorMessage(0));
        // Nothing was written: no work file, and the stream stays empty.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << count;
        CRQcFP out;
        ASSERT_EQ(out.OpenWriteBuffer(), 0);
        // Calling the writer directly shows that it refuses the count itself and does not depend
        // on a check in CreateDB. It must refuse before writing the header, or the buffer would
        // not be empty.
        EXPECT_EQ(CRQrcRPT::OutputSample(&out, def), -1);
        // A stream that has received nothing may have no buffer yet or one holding only a
        // terminator; both count as empty.
        EXPECT_TRUE(out.GetBuffer() == nullptr || out.GetBuffer()[0] == 0);
    }
}

TEST(Binding, JetDataSourceResolvedNextToTheReport)
{
    TempDir dir("qvr_bind_");
    // Only the name matters here. GetDbConnection looks for the file in the folder but does not
    // open it as a database, so one byte of content is enough.
    writeFile(dir.path() + "/Sales.mdb", "x");
    CRQrcRPT report;
    // The document itself is never created; its path only supplies the folder in which data files
    // are looked up.
    report.SetDocFile((dir.path() + "/report.qvd").c_str());
    const std::u16string folder = qvr::systemCodePage().decode(dir.path());
    const struct {
        // A bare file name is matched without regard to case and replaced by the full path in its
        // on-disk spelling, so sales.MDB becomes folder/Sales.mdb. Keywords and provider also
        // match in any case and with spaces around the equals sign, and the text around the path,
        // trailing spaces included, is kept. A missing file, another provider, no provider or no
        // data source leaves the string unchanged.
        std::u16string in, out;
    } cases[] = {
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=sales.MDB;Persist Security Info=False",
         u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder + u"/Sales.mdb;Persist Security Info=False"},
        {u"provider = microsoft.jet.oledb.4.0 ; data source = Sales.mdb  ",
         u"provider = microsoft.jet.oledb.4.0 ; data source = " + folder + u"/Sales.mdb  "},
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=missing.mdb", u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=missing.mdb"},
        {u"Provider=SQLOLEDB;Data Source=Sales.mdb", u"Provider=SQLOLEDB;Data Source=Sales.mdb"},
        {u"DSN=Sales;Data Source=Sales.mdb", u"DSN=Sales;Data Source=Sales.mdb"},
        {u"Provider=Microsoft.Jet.OLEDB.4.0", u"Provider=Microsoft.Jet.OLEDB.4.0"},
    };
    for (const auto& c : cases) {
        char16_t* got = report.GetDbConnection(c.in.c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(utf8(got), utf8(c.out.c_str()));
        // The caller owns the returned string, even when it equals the input, and releases it with
        // free.
        std::free(got);
    }
    EXPECT_EQ(report.GetDbConnection(u""), nullptr);
}

// Messages of failed definitions: each wrapped in 11009 with its data name,
// the others still open.
TEST(Binding, FailuresBecomeMessagesAndTheRestOpens)
{
    TempDir dir("qvr_bind_");
    const std::string good = tenRecords(dir);
    CRQrcRPT report;
    addCsv(report, u"売上", dir.path() + "/nothere.csv");
    addCsv(report, u"good", good);
    // The URL carries a password so that the masking in the message can be checked. The address is
    // the local machine, so the failing download needs no outside network.
    addCsv(report, u"url", "http://user:pw@127.0.0.1:9/x.csv", 1);
    CRQcATTR* incomplete = addDefinition(report, u"bad", RQRC_DATA_KIND_CSV);  // no file: -1, no message
    (void)incomplete;
    CRQcERR errors;
    EXPECT_EQ(report.CreateDB(&errors), -1);
    ASSERT_EQ(errors.GetCount(), 3);
    const std::string first = utf8(errors.GetErrorMessage(0));
    EXPECT_EQ(errors.GetErrorCode(0), 11009);
    EXPECT_NE(first.find("データ<売上>の準備中にエラーが発生しました。"), std::string::npos) << first;
    EXPECT_NE(first.find("ファイルを開くことができません。"), std::string::npos) << first;
    EXPECT_NE(first.find("nothere.csv"), std::string::npos) << first;
    // Index 1 belongs to the third definition: messages follow the order of the definitions, and
    // the second one opened without adding any.
    const std::string third = utf8(errors.GetErrorMessage(1));
    EXPECT_NE(third.find("user:****@127.0.0.1"), std::string::npos) << third;
    EXPECT_EQ(third.find("pw@"), std::string::npos) << third;
    EXPECT_EQ(CRQrcRPT::GetRecordCount(report.SearchDbInfo(u"good")), 10);
    // A definition that failed counts as having no records rather than giving an error code.
    EXPECT_EQ(CRQrcRPT::GetRecordCount(report.SearchDbInfo(u"売上")), 0);

    // A package attached: only package data and direct files open.
    CRQrcRPT packaged;
    addCsv(packaged, u"copy", good);
    addCsv(packaged, u"direct", good, 1);
    // Attaching any non-null pointer is enough to switch the report to its packaged behaviour.
    // Neither definition is of the package kind, so the test relies on nothing reading through it,
    // and it is detached again before the report is destroyed.
    packaged.SetImageFpi(reinterpret_cast<CRQcFPI*>(&packaged));
    CRQcERR errs;
    EXPECT_EQ(packaged.CreateDB(&errs), -1);
    ASSERT_EQ(errs.GetCount(), 1);
    EXPECT_NE(utf8(errs.GetErrorMessage(0)).find("データが設定されていません。"), std::string::npos);
    EXPECT_EQ(CRQrcRPT::GetRecordCount(packaged.SearchDbInfo(u"direct")), 10);
    packaged.SetImageFpi(nullptr);
}

// Data of kind 9 is CSV text in an entry of the attached package, read
// with the definition's separator and quotation character.
TEST(Binding, PackageDataReadsFromAnEntry)
{
    TempDir dir("qvr_bind_");
    // The entry is UTF-16 little-endian text: first the byte order mark, then the low byte of each
    // unit followed by its high byte.
    std::string csv = "\xFF\xFE";
    for (char16_t c : std::u16string(u"n;name\r\n1;'a;b'\r\n2;売上\r\n")) {
        csv += static_cast<char>(c & 0xFF);
        csv += static_cast<char>(c >> 8);
    }
    const std::u16string path = qvr::utf8ToUtf16(dir.path() + "/data.qvd");
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Create("QVR_IMG ", path.c_str(), 0), 1);
    // AddEntryData returns the index of the new entry, not a status. The filler takes entry 0, so
    // the CSV lands at entry 1 and reading it proves that the index in the definition is honoured.
    ASSERT_EQ(fpi.AddEntryData("filler", 6, 0, 0), 0);
    ASSERT_EQ(fpi.AddEntryData(csv.data(), static_cast<int>(csv.size()), 1, 1), 1);
    // The package has to be closed for writing before the same object can open it for reading.
    ASSERT_EQ(fpi.CloseWrite(0), 1);
    ASSERT_EQ(fpi.Open("QVR_IMG ", path.c_str()), 1);

    for (int entry : {1, 5}) {
        CRQrcRPT report;
        CRQcATTR* def = addDefinition(report, u"pkg", RQRC_DATA_KIND_PACKAGE);
        def->SetI(RQRC_DATA_PACKAGE_ENTRY, entry);
        def->SetS(RQRC_DATA_DELIMITER, u";");
        def->SetS(RQRC_DATA_QUOTE, u"'");
        // The report is only lent the package. It is declared outside the loop and so outlives
        // each report that refers to it.
        report.SetImageFpi(&fpi);
        if (entry == 5) {  // no such entry
            EXPECT_EQ(report.CreateDB(nullptr), -1);
            continue;
        }
        ASSERT_EQ(report.CreateDB(nullptr), 0);
        _RQRCRPT_DBINFO_* info = report.SearchDbInfo(u"pkg");
        ASSERT_EQ(CRQrcRPT::GetRecordCount(info), 2);
        // These reads go to the source directly, past the row cache: Move selects the record, and
        // GetValueText then takes a field of it.
        ASSERT_EQ(info->source->Move(0), 0);
        // The separator inside the quotation characters belongs to the value, and the quotation
        // characters themselves are removed.
        EXPECT_EQ(utf8(info->source->GetValueText(1)), "a;b");
        ASSERT_EQ(info->source->Move(1), 0);
        EXPECT_EQ(utf8(info->source->GetValueText(1)), "売上");
        report.SetImageFpi(nullptr);
    }
}

TEST(Binding, WorkFilesAreCopiesAndGoWithTheReport)
{
    TempDir dir("qvr_bind_");
    const std::string path = tenRecords(dir);
    std::string work;
    {
        CRQrcRPT report;
        addCsv(report, u"d", path);
        ASSERT_EQ(report.CreateDB(nullptr), 0);
        // The path is copied into a string declared outside the block, because the info it comes
        // from goes away with the report.
        work = report.GetDbInfo(0)->workFile;
        ASSERT_FALSE(work.empty());
        // The source can change; the report keeps its copy.
        writeFile(path, "n\n1\n");
        EXPECT_EQ(CRQrcRPT::GetRecordCount(report.GetDbInfo(0)), 10);
        EXPECT_EQ(access(work.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(work.c_str(), F_OK), 0);

    // A file URL downloads into a work file; field names from the definition.
    writeFile(dir.path() + "/plain.csv", "1,a\n2,b\n");
    CRQrcRPT report;
    CRQcATTR* def = addCsv(report, u"u", "file://" + dir.path() + "/plain.csv");
    // The file has no header line, so the flag is cleared. Its first line is then record 0, giving
    // two records, and the names come from the list set below.
    def->SetI(RQRC_DATA_FIELD_FLAG, 0);
    CRQcSTR names;
    names.Add(u"num");
    names.Add(u"txt");
    def->SetCS(RQRC_DATA_FIELD_NAMES, names);
    CRQcERR errors;
    ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
    _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
    EXPECT_EQ(CRQrcRPT::GetRecordCount(info), 2);
    EXPECT_EQ(CRQrcRPT::GetFieldNo(info, u"txt"), 1);
    EXPECT_EQ(utf8(CRQrcRPT::Get(info, 1, 1)), "b");
}

// Binary cells of a work-file pair, read from a side file of our own.
TEST(Binding, BinaryCellsStayInsideTheSideFile)
{
    TempDir dir("qvr_bind_");
    const std::string csv = dir.path() + "/cells.csv";
    // Record by record, the cells hold offsets 0 and 7, plain text, offsets 9 and 12, an offset
    // with a stray letter, and nothing. That is seven records, 0 to 6.
    writeFile(csv,
              "img\n#QvrBiNaRy_OfFsEt=0\n#QvrBiNaRy_OfFsEt=7\nplain\n#QvrBiNaRy_OfFsEt=9\n"
              "#QvrBiNaRy_OfFsEt=12\n#QvrBiNaRy_OfFsEt=1x\n\n");
    // Blocks: "abc" at 0, a length of 0 at 7, a length past the end at 12.
    const std::string side = dir.path() + "/cells.bin";
    // Each block is a 4-byte little-endian length followed by its data. The size of 18 is passed
    // because the zero bytes would otherwise end the string early. The first block fills bytes 0
    // to 6, the zero length 7 to 10, one odd byte sits at 11, and the length at 12 claims 64 bytes
    // where only two follow.
    writeFile(side, std::string("\x03\x00\x00\x00" "abc" "\x00\x00\x00\x00" "\x01" "\x40\x00\x00\x00" "zz", 18));
    CRQrcRPT report;
    // Opened directly, the definition makes no work files of its own, so the side file can be
    // supplied by hand further down.
    addCsv(report, u"d", csv, 1);
    ASSERT_EQ(report.CreateDB(nullptr), 0);
    _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
    // Without the side file no cell is binary.
    void* data = nullptr;
    long length = 0;
    EXPECT_EQ(CRQrcRPT::GetBinary(info, 0, 0, &data, &length), -1);
    EXPECT_EQ(data, nullptr);

    info->side = std::fopen(side.c_str(), "rb");
    ASSERT_NE(info->side, nullptr);
    const struct {
        // Result 0 with no data means an ordinary cell (records 2 and 6), and -1 means a binary
        // cell that cannot be read or a record that does not exist (7). Record 3 points at byte 9,
        // inside another block: the bytes 00 00 01 40 read as a length of over a billion, which
        // must be refused before anything is allocated or read.
        int record, result;
        const char* bytes;
    } cases[] = {
        {0, 0, "abc"}, {1, -1, nullptr}, {2, 0, nullptr}, {3, -1, nullptr}, {4, -1, nullptr},
        {5, -1, nullptr}, {6, 0, nullptr}, {7, -1, nullptr},
    };
    for (const auto& c : cases) {
        // Both outputs are cleared for each case, so a pointer left from the previous one cannot
        // satisfy the check. The buffer belongs to the caller, and freeing a null pointer is
        // allowed.
        data = nullptr;
        length = 0;
        EXPECT_EQ(CRQrcRPT::GetBinary(info, 0, c.record, &data, &length), c.result) << c.record;
        if (c.bytes != nullptr) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(static_cast<char*>(data), static_cast<std::size_t>(length)), c.bytes);
        } else {
            EXPECT_EQ(data, nullptr) << c.record;
        }
        std::free(data);
    }
}

// ---------------------------------------------------------------------
// Databases through the drivers the tests register.

using qvr::dbtest::OdbcSandbox;
using qvr::dbtest::RawConnection;

class BindingDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the tests can assume
        // that the driver and the table exist.
        if (!OdbcSandbox::instance().hasDriver(OdbcSandbox::kSqlite))
            GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        db_ = OdbcSandbox::instance().path("binding.db");
        // A database left by an earlier run would make CREATE TABLE fail.
        std::remove(db_.c_str());
        // This connection is local to SetUp and is closed before a report opens the same file.
        RawConnection raw(std::string("DRIVER={") + OdbcSandbox::kSqlite + "};Database=" + db_);
        ASSERT_TRUE(raw.ok()) << raw.error();
        for (const char* sql : {"CREATE TABLE item (id INTEGER, name TEXT, pic BLOB)",
                                "INSERT INTO item VALUES (1, 'ペン', X'424D0102')",
                                "INSERT INTO item VALUES (2, 'ノート', NULL)",
                                "INSERT INTO item VALUES (3, 'かばん', X'FFD8FF')"})
            ASSERT_EQ(raw.exec(sql), "");
    }
    // `extra` is appended as it stands, so it has to bring its own leading semicolon.
    std::u16string connection(const char* extra = "") const
    {
        return qvr::dbtest::toUtf16(std::string("DRIVER={") + OdbcSandbox::kSqlite + "};Database=" + db_ + extra);
    }
    std::string db_;
};

TEST_F(BindingDatabase, TablesAndCommandsAreSnapshotted)
{
    for (int kind : {RQRC_DATA_KIND_TABLE, RQRC_DATA_KIND_COMMAND})
        for (int direct : {0, 1}) {
            CRQrcRPT report;
            CRQcATTR* def = addDefinition(report, u"db", kind);
            def->SetS(RQRC_DATA_CONNECTION, connection().c_str());
            def->SetS(kind == RQRC_DATA_KIND_TABLE ? RQRC_DATA_TABLE : RQRC_DATA_COMMAND,
                      kind == RQRC_DATA_KIND_TABLE ? u"item" : u"SELECT id, name, pic FROM item WHERE id <> 2");
            def->SetI(RQRC_DATA_DIRECT, direct);
            CRQcERR errors;
            ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
            _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
            // The command leaves out id 2, the row whose picture is NULL. The last record is
            // therefore id 3 in both kinds, and the checks below can share its name and picture
            // bytes.
            const int expected = kind == RQRC_DATA_KIND_TABLE ? 3 : 2;
            ASSERT_EQ(CRQrcRPT::GetRecordCount(info), expected) << kind << " direct " << direct;
            // A snapshot consists of a work file for the text and a side file for the binary
            // cells. Direct access creates neither, and GetBinary must then deliver the same bytes
            // from the live source.
            EXPECT_EQ(info->workFile[0] != '\0', direct == 0);
            EXPECT_EQ(info->side != nullptr, direct == 0);
            EXPECT_EQ(utf8(CRQrcRPT::Get(info, 1, expected - 1)), "かばん");
            void* data = nullptr;
            long length = 0;
            ASSERT_EQ(CRQrcRPT::GetBinary(info, 2, expected - 1, &data, &length), 0);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(static_cast<char*>(data), static_cast<std::size_t>(length)), "\xFF\xD8\xFF");
            std::free(data);
        }
}

TEST_F(BindingDatabase, FailuresShowTheConnectionMaskedAndTheNameCut)
{
    // A CP932 name of 70 two-byte characters: 140 bytes, cut at 116.
    std::u16string longName(70, u'表');
    CRQrcRPT report;
    CRQcATTR* def = addDefinition(report, u"db", RQRC_DATA_KIND_TABLE);
    // The password is in the connection string only to show that the message masks it. What keeps
    // the definition from opening is the table name, which does not exist in the database.
    def->SetS(RQRC_DATA_CONNECTION, connection(";PWD=topsecret").c_str());
    def->SetS(RQRC_DATA_TABLE, longName.c_str());
    CRQcERR errors;
    EXPECT_EQ(report.CreateDB(&errors), -1);
    ASSERT_EQ(errors.GetCount(), 1);
    const std::string text = utf8(errors.GetErrorMessage(0));
    EXPECT_NE(text.find("データベースを開くことができません。"), std::string::npos) << text;
    EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
    EXPECT_NE(text.find("PWD=****"), std::string::npos) << text;
    // The cut at 116 bytes leaves 116 / 2 = 58 whole characters, followed by three dots.
    const std::string shown = utf8(std::u16string(58, u'表').c_str()) + "...";
    EXPECT_NE(text.find("<" + shown + ">"), std::string::npos) << text;
}

TEST(BindingAccess, AccessFileWithCommand)
{
    constexpr const char* kFile = "/work/shared/data/access/DateTestDatabase.mdb";
    if (!OdbcSandbox::instance().hasDriver(OdbcSandbox::kAccess))
        GTEST_SKIP() << "the MDB Tools ODBC driver is not installed";
    if (access(kFile, R_OK) != 0)
        GTEST_SKIP() << "the Access fixture is missing";
    CRQrcRPT report;
    CRQcATTR* def = addDefinition(report, u"mdb", RQRC_DATA_KIND_ACCESS);
    // The bare file name is looked up in the folder of the document set below. That folder has to
    // be known by the time CreateDB runs, not when the definition is added.
    def->SetS(RQRC_DATA_FILE, u"DateTestDatabase.mdb");
    def->SetS(RQRC_DATA_COMMAND, u"DateTest");
    report.SetDocFile("/work/shared/data/access/report.qvd");
    CRQcERR errors;
    ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
    EXPECT_GT(CRQrcRPT::GetRecordCount(report.GetDbInfo(0)), 0);
    EXPECT_GE(CRQrcRPT::GetFieldNo(report.GetDbInfo(0), u"ShortTextCol"), 0);

    // A folder whose name holds ';' and '}': the resolved path is quoted
    // in the connection string and the Jet table opens through it.
    TempDir dir("qvr_bind_");
    // A semicolon would end a connection value and a closing brace would end a quoted one, so this
    // name breaks any path inserted without quoting.
    const std::string folder = dir.path() + "/a;b}c= d";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kFile, folder + "/Sales.mdb");
    CRQrcRPT quoted;
    quoted.SetDocFile((folder + "/report.qvd").c_str());
    char16_t* connection = quoted.GetDbConnection(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=sales.mdb;Mode=Read");
    ASSERT_NE(connection, nullptr);
    // The path is wrapped in braces and the brace inside it is doubled, so b}c becomes b}}c. The
    // settings before and after it are untouched.
    EXPECT_EQ(utf8(connection), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source={" + dir.path() + "/a;b}}c= d/Sales.mdb};Mode=Read");
    std::free(connection);
    CRQcATTR* table = addDefinition(quoted, u"jet", RQRC_DATA_KIND_TABLE);
    table->SetS(RQRC_DATA_CONNECTION, u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Sales.mdb");
    table->SetS(RQRC_DATA_TABLE, u"DateTest");
    CRQcATTR* file = addDefinition(quoted, u"mdb", RQRC_DATA_KIND_ACCESS);
    file->SetS(RQRC_DATA_FILE, u"Sales.mdb");
    file->SetS(RQRC_DATA_COMMAND, u"DateTest");
    CRQcERR quotedErrors;
    ASSERT_EQ(quoted.CreateDB(&quotedErrors), 0) << utf8(quotedErrors.GetErrorMessage(0));
    // Both definitions read the same table of the copied file, one through the Jet connection
    // string and one through the file name, so the counts must agree.
    EXPECT_EQ(CRQrcRPT::GetRecordCount(quoted.GetDbInfo(0)), 6);
    EXPECT_EQ(CRQrcRPT::GetRecordCount(quoted.GetDbInfo(1)), 6);

    CRQrcRPT missing;
    CRQcATTR* m = addDefinition(missing, u"mdb", RQRC_DATA_KIND_ACCESS);
    m->SetS(RQRC_DATA_FILE, u"NoSuchFile.mdb");
    m->SetS(RQRC_DATA_COMMAND, u"DateTest");
    CRQcERR errs;
    EXPECT_EQ(missing.CreateDB(&errs), -1);
    // The message has to name the file that could not be found.
    EXPECT_NE(utf8(errs.GetErrorMessage(0)).find("NoSuchFile.mdb"), std::string::npos);
}

}  // namespace
