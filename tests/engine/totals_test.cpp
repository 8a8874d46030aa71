// Report totals: key groups, totals and running sums computed in one pass
// and checked against SQLite's window functions; the record-bound
// evaluators, date keys against Python's datetime; the expression checks
// of the places of a report; the page and record counters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/calc.h"
#include "core/error_list.h"
#include "core/string_list.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/report_codes.h"
#include "platform/text/codepage.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::TempDir;

// Null gives "(null)", so a missing text shows up as a mismatch in the test output where building
// a string from it would be undefined.
std::string utf8(const char16_t* s) { return s ? qvr::utf16ToUtf8(s) : std::string("(null)"); }

// Runs the Python script beside the fixtures folder and returns what it prints. The path goes to
// the shell in single quotes, so it must not hold one itself; mode is passed bare. A nonzero exit
// status is recorded as a failure, but the output is still returned and the caller goes on
// comparing.
std::string oracle(const std::string& mode, const std::string& path)
{
    int status = 0;
    const std::string out = commandOutput(std::string(QVR_PYTHON) + " " + QVR_TEST_FIXTURES +
                                              "/../totals_oracle.py " + mode + " '" + path + "'",
                                          &status);
    EXPECT_EQ(status, 0) << "the oracle failed";
    return out;
}

// The list is flat: a name, then its expression, then the next name. {u"k1", u"dept", u"k2",
// u"sect"} therefore means two keys, k1 on dept and k2 on sect, and an odd number of texts would
// leave the last name without an expression.
CRQcSTR* pairs(std::initializer_list<const char16_t*> texts)
{
    auto* list = new CRQcSTR;
    for (const char16_t* t : texts)
        list->Add(t);
    return list;
}

// A report whose report part reads data "売上" from a CSV file, with the
// given keys, total conditions and computed values, and one text item per
// expression (so that the totals they use are registered).
struct Fixture {
    CRQrcRPT report;
    // Borrowed from the report's own lists, like definition below, so neither pointer is to be
    // used after the fixture is gone.
    CRQcATTR* part = nullptr;
    CRQcATTR* definition = nullptr;

    // Only describes the report; the data is opened in build(). Tests use the gap between the two
    // to add items, sections, further data and more conditions, which have to be in place before
    // the totals are built.
    Fixture(const std::string& csv, std::initializer_list<const char16_t*> keys,
            std::initializer_list<const char16_t*> conditions, std::initializer_list<const char16_t*> computed)
    {
        CRQcATTRL* reports = nullptr;
        report.GetCAL(RQRC_LIST_REPORTS, &reports);
        part = reports->Get(0);
        // The part finds its data by this name, so it has to match the RQRC_NAME given to the
        // definition below.
        part->SetS(RQRC_DATA_NAME, u"売上");
        part->SetCS(RQRC_KEYS, pairs(keys));
        part->SetCS(RQRC_TOTAL_CONDITIONS, pairs(conditions));
        part->SetCS(RQRC_COMPUTED_VALUES, pairs(computed));
        CRQcATTRL* data = nullptr;
        report.GetCAL(RQRC_LIST_DATA, &data);
        definition = data->Add();
        definition->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
        definition->SetS(RQRC_NAME, u"売上");
        definition->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        definition->SetI(RQRC_DATA_FIELD_FLAG, 1);
        // The path is a byte string while attributes hold UTF-16, so it is decoded with the system
        // code page first.
        definition->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(csv).c_str());
        definition->SetS(RQRC_DATA_DELIMITER, u",");
        definition->SetS(RQRC_DATA_QUOTE, u"\"");
    }
    // The owner can be the report part or a section, but it must already have an item list,
    // because items is used without a check. Call this before build(): a total that no item
    // mentions is not registered, and asking for it later gives "error -1".
    void addItem(CRQcATTR* owner, const char16_t* expression)
    {
        CRQcATTRL* items = nullptr;
        owner->GetCAL(RQRC_LIST_ITEMS, &items);
        CRQcATTR* item = items->Add();
        item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
        item->SetI(RQRC_ITEM_TEXT_SOURCE, 3);
        item->SetS(RQRC_ITEM_CALCULATION, expression);
    }
    // Opens the data and builds the parts with their totals.
    void build()
    {
        // The data is opened before the parts are built over it. ASSERT leaves only this function,
        // so after a failure the later steps are skipped while the calling test still runs on.
        CRQcERR errors;
        ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
        ASSERT_EQ(report.AddCtrlInfo(0), 0);
        ASSERT_NE(calc(), nullptr);
    }
    // Part 0 is the report part and its sections follow from 1. The result is null for a part that
    // does not exist, and there is nothing to return until build() has run.
    CRQrcCALC* calc(int part = 0)
    {
        RQRCRPT_SUBATTR* sub = report.GetSub(0, part);
        return sub != nullptr ? sub->totals : nullptr;
    }
    // The value of expression at record, as the oracle prints it.
    std::string value(const char16_t* expression, int record, int part = 0)
    {
        // Moves the calculator of this one part to the record and leaves it there. A section's _R
        // references read the report's calculator, whose record the test has to set separately.
        // build() must have succeeded, since c is not checked.
        CRQrcCALC* c = calc(part);
        c->SetCurrentRecord(record);
        const _RQCCALC_ r = c->CalcExpression(expression);
        if (r.error != 0)
            return "error " + std::to_string(r.error);
        if (r.type == RQCCALC_TYPE_STRING)
            return utf8(r.text);
        if (r.type != RQCCALC_TYPE_NUMBER)
            return "type " + std::to_string(r.type);
        // An empty value is a special number, so it is told apart before formatting. Other numbers
        // get six decimals, as in "60.000000", which is the form the expected texts in the tests
        // use.
        return r.value.d == RQCCALC_EMPTY ? "E" : std::to_string(r.value.d);
    }
};

bool sameNumber(const std::string& got, const std::string& want)
{
    if (got == "E" || want == "E")
        return got == want;
    char* end = nullptr;
    const double g = std::strtod(got.c_str(), &end);
    if (end == got.c_str())
        return false;
    const double w = std::strtod(want.c_str(), nullptr);
    return std::fabs(g - w) <= 1e-6 * std::max(1.0, std::fabs(w));
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read by the next one. Binary mode keeps the line ends as they are written.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Records in runs, with numbers and texts that are not numbers.
std::string generatedData(unsigned seed, int records)
{
    std::mt19937 rng(seed);
    // Several of these would pass a loose number reader: strtod takes "0x1A", "inf" and "nan"
    // whole, and reads 12 from "12a" and 1 from "1e".
    const char* notNumbers[] = {"", "abc", "0x1A", "inf", "nan", "1,5", "- 3", "NaN", "1e", "12a"};
    std::string csv = "dept,sect,flag,amount\n";
    char dept = 'A', sect = '1', flag = 'Y';
    for (int i = 0; i < records; ++i) {
        // The key letters are kept from record to record and redrawn now and then, which makes
        // runs. The three change independently, so a sect often stays equal across a change of
        // dept, the case where a lower key has to break because a higher one did.
        if (rng() % 6 == 0)
            dept = static_cast<char>('A' + rng() % 3);
        if (rng() % 3 == 0)
            sect = static_cast<char>('1' + rng() % 2);
        if (rng() % 4 == 0)
            flag = rng() % 2 ? 'Y' : 'N';
        std::string amount;
        // Three of the eight outcomes give a special form and the other five a plain integer, so
        // groups mostly have something to sum.
        switch (rng() % 8) {
        case 0:
            amount = notNumbers[rng() % (sizeof notNumbers / sizeof notNumbers[0])];
            break;
        case 1:
            // The cast comes before the subtraction because rng() is unsigned: 5 - 1000 would wrap
            // to a huge number. The result runs from -1000 to 999, with a fraction of one or two
            // digits such as "-995.7".
            amount = std::to_string(static_cast<int>(rng() % 2000) - 1000) + "." + std::to_string(rng() % 100);
            break;
        case 2:
            amount = " " + std::to_string(rng() % 50) + " ";
            break;
        default:
            amount = std::to_string(static_cast<int>(rng() % 20000) - 5000);
        }
        // The amount is quoted because "1,5" holds the delimiter and would otherwise split into
        // two fields.
        csv += std::string(1, dept) + "," + std::string(1, sect) + "," + std::string(1, flag) + ",\"" + amount + "\"\n";
    }
    return csv;
}

// The oracle prints one line per record with one word per expression. Each word is compared with
// the value the calculator gives at that record, so group totals are checked at every position in
// their group and running sums at every step.
TEST(Totals, GroupsTotalsAndRunningSumsAgreeWithSqlite)
{
    // The order is that of the words in the oracle's lines; a new expression needs a matching
    // column in the script at the same place.
    static const char16_t* const kExpressions[] = {
        u"[TS:amount:k1]",     u"[TM:amount:k2]",      u"[TN:amount:k3]",     u"[TC:k1]",
        u"[TS:amount::]",      u"[TC:k2:isY]",         u"[TSA:amount:k1]",    u"[TSE:double:k1]",
        u"[TS:amount]",        u"[TSA:amount:k2:isY]",
    };
    TempDir dir("qvr_totals_");
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::string csv = dir.path() + "/data" + std::to_string(seed) + ".csv";
        // Seed 3 writes a single record, which is at once the first and the last of its group for
        // every key.
        writeFile(csv, generatedData(seed, seed == 3 ? 1 : 400));
        Fixture f(csv, {u"k1", u"dept", u"k2", u"sect", u"k3", u"flag"}, {u"isY", u"[DS:flag] = \"Y\""},
                  {u"double", u"amount * 2"});
        for (const char16_t* e : kExpressions)
            f.addItem(f.part, e);
        f.build();
        std::istringstream expected(oracle("totals", csv));
        std::string line;
        int record = 0;
        while (std::getline(expected, line)) {
            std::istringstream words(line);
            std::string want;
            for (const char16_t* e : kExpressions) {
                // A line with too few words ends the test here; otherwise the old word would be
                // compared again.
                ASSERT_TRUE(words >> want);
                const std::string got = f.value(e, record);
                EXPECT_TRUE(sameNumber(got, want)) << utf8(e) << " at record " << record << ": " << got << " vs " << want;
            }
            ++record;
        }
        // Without this an oracle that printed nothing, or stopped early, would pass, as the loop
        // above would have compared too little.
        EXPECT_EQ(record, CRQrcRPT::GetRecordCount(f.report.GetDbInfo(0)));
    }
}

// Records 0 and 1 form group A and records 2 to 4 group B. The amount "x" has no number and the ok
// of record 2 is 0, so sums, counts and the condition each give different results.
TEST(Totals, GroupEndsAndReferencesOfTheSimpleCase)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/five.csv";
    writeFile(csv, "key,amount,ok\nA,1,1\nA,x,1\nB,10,0\nB,20,1\nB,30,1\n");
    Fixture f(csv, {u"key1", u"key"}, {u"okc", u"[DN:ok] = 1"}, {});
    // The list leaves out [TM:amount:key1] on purpose: the cases below ask for it to see what an
    // unregistered total gives.
    for (const char16_t* e : {u"[TS:amount:key1]", u"[TC:key1]", u"[TS:amount:key1:okc]", u"[TC:key1:]",
                              u"[TSA:amount:key1]", u"[TS:amount:nokey]", u"[TS:amount:key1:nocond]"})
        f.addItem(f.part, e);
    f.build();
    CRQrcCALC* c = f.calc();
    // Keys count from 1 here; index 0 stands for the whole data as one group.
    ASSERT_EQ(c->GetGroupCount(1), 2);
    int first = 0, last = 0;
    _RQRCCALC_RESULTINFO_ group{};
    // The record may lie anywhere in the group, and both ends returned are inclusive: record 3
    // gives 2 to 4.
    ASSERT_EQ(c->GetKeyRecordRange(1, 3, &first, &last, &group), 0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    ASSERT_EQ(c->GetKeyRecordRange(1, 0, &first, &last, &group), 0);
    EXPECT_EQ(group.last, 1);
    EXPECT_EQ(group.valueIndex, 0);
    // Record 5 is just past the end, and the call still returns 0. An empty range shows only in
    // last being -1, so a caller has to test last and not the return value. A key number that does
    // not exist, 7 below, answers in the same way.
    EXPECT_EQ(c->GetKeyRecordRange(1, 5, &first, &last, nullptr), 0);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(c->GetKeyRecordRange(7, 0, &first, &last, nullptr), 0);
    EXPECT_EQ(last, -1);

    // (expression, record, value)
    const struct {
        const char16_t* expression;
        int record;
        const char* value;
    } cases[] = {
        {u"[TS:amount:key1]", 3, "60.000000"},
        {u"[TS:amount:key1]", 1, "1.000000"},
        {u"[TC:key1]", 0, "2.000000"},
        {u"[TC:key1]", 1, "2.000000"},
        {u"[ts:amount:KEY1]", 3, "error -1"},      // key names are exact
        {u"[TS:amount:key1:okc]", 4, "50.000000"},
        {u"[TC:key1:]", 2, "2.000000"},             // the first condition
        {u"[TSA:amount:key1]", 1, "1.000000"},
        {u"[TSA:amount:key1]", 2, "10.000000"},
        {u"[TSA:amount:key1]", 4, "60.000000"},
        {u"[TS:amount:nokey]", 0, "error -1"},
        {u"[TS:amount:key1:nocond]", 0, "error -1"},
        {u"[TM:amount:key1]", 3, "error -1"},       // not registered
        {u"[DS:key]", 2, "B"},
        {u"[DN:amount] + 1", 4, "31.000000"},
        {u"[DN:amount]", 1, "E"},
        {u"[DL:key] + [DH:key:B]", 3, "2.000000"},
        {u"[DS:nofield]", 0, "error -1"},
        {u"[XX:1]", 0, "error -1"},
        {u"[DS_R:key]", 4, "B"},
    };
    // Group B sums to 10 + 20 + 30 = 60, and to 20 + 30 = 50 under okc. Its running sum is 10 at
    // record 2 and 60 at record 4. In group A the "x" adds nothing, so the sum stays 1, while
    // [TC:key1] counts records and gives 2.
    for (const auto& e : cases)
        EXPECT_EQ(f.value(e.expression, e.record), e.value) << utf8(e.expression) << " at " << e.record;
}

TEST(Totals, SectionsAskTheReportForItsOwnTotals)
{
    TempDir dir("qvr_totals_");
    const std::string main = dir.path() + "/main.csv";
    writeFile(main, "dept,amount\nA,1\nA,2\nB,5\n");
    const std::string detail = dir.path() + "/detail.csv";
    writeFile(detail, "dept,qty\nA,7\nB,8\nB,9\n");
    Fixture f(main, {u"k", u"dept"}, {}, {});
    CRQcATTRL* data = nullptr;
    f.report.GetCAL(RQRC_LIST_DATA, &data);
    CRQcATTR* second = data->Add();
    // Copies the kind, delimiter and quote of the first definition; the name and file must then be
    // replaced, or both definitions would describe the same data.
    second->Assign(*f.definition);
    second->SetS(RQRC_NAME, u"明細");
    second->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(detail).c_str());
    CRQcATTRL* sections = nullptr;
    f.part->GetCAL(RQRC_LIST_SECTIONS, &sections);
    CRQcATTR* section = sections->Add();
    section->SetS(RQRC_DATA_NAME, u"明細");
    section->SetCS(RQRC_KEYS, pairs({u"sk", u"dept"}));
    // A new section is given its lists by hand, and the item list has to be there before addItem
    // looks for it.
    section->SetCAL(RQRC_LIST_ITEMS, new CRQcATTRL);
    section->SetCAL(RQRC_LIST_UNITS, new CRQcATTRL);
    f.addItem(section, u"[TS_R:amount:k] + [TS:qty:sk]");
    f.build();
    CRQrcCALC* report = f.calc(0);
    CRQrcCALC* own = f.calc(1);
    // build() checks the calculator of part 0 only, so the section's is checked here before use.
    ASSERT_NE(own, nullptr);
    // The section's _R total lives in the report's calculator only.
    EXPECT_EQ(report->GetTotals(1)->GetCount(), 1);
    // One item named both totals, and they were split by owner: [TS:qty:sk] is the single one
    // registered with the section.
    EXPECT_EQ(own->GetTotals(1)->GetCount(), 1);
    report->SetCurrentRecord(1);  // main record: dept A
    // The report stands in dept A, 1 + 2 = 3, and the section's record 2 in its own group B, 8 + 9
    // = 17, together 20. The two records are independent: nothing makes the departments agree.
    EXPECT_EQ(f.value(u"[TS_R:amount:k] + [TS:qty:sk]", 2, 1), "20.000000");
    report->SetCurrentRecord(2);  // dept B
    // Now the report gives 5 for dept B and the section's record 0 gives 7 for its group A.
    EXPECT_EQ(f.value(u"[TS_R:amount:k] + [TS:qty:sk]", 0, 1), "12.000000");
    // Plus joins texts here: "B" from the report's record 2 and "7" from the section's record 0.
    EXPECT_EQ(f.value(u"[DS_R:dept] + [DS:qty]", 0, 1), "B7");
}

// Were key 2 not forced, its one group would run across the end of a key 1 group. From key 3 on
// exactly that happens, and this test holds the behaviour in place.
TEST(Totals, KeyBreaksAreForcedOnlyUpToTheSecondKey)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/keys.csv";
    // Key 1 breaks after record 1; keys 2 and 3 hold equal values across it.
    writeFile(csv, "a,b,c,d\nX,1,1,1\nX,1,1,1\nY,1,1,1\nY,1,1,1\n");
    Fixture f(csv, {u"k1", u"a", u"k2", u"b", u"k3", u"c", u"k4", u"d"}, {}, {});
    f.build();
    CRQrcCALC* c = f.calc();
    EXPECT_EQ(c->GetGroupCount(0), 1);
    EXPECT_EQ(c->GetGroupCount(1), 2);
    EXPECT_EQ(c->GetGroupCount(2), 2);  // forced by key 1
    EXPECT_EQ(c->GetGroupCount(3), 1);  // keys from 3 on are tested on their own
    EXPECT_EQ(c->GetGroupCount(4), 1);
}

// Key expressions the pass reads once into terms break exactly where the
// key evaluator says they do; others go to the evaluator itself.
TEST(Totals, KeysBreakWhereTheKeyEvaluatorSays)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/k.csv";
    // The values come from very small sets, so neighbouring records are often equal and both
    // breaks and runs occur for the expressions below.
    std::string text = "a,b,d,order\n";
    std::mt19937 rng(11);
    for (int i = 0; i < 120; ++i)
        text += std::string(1, static_cast<char>('x' + rng() % 2)) + "," + std::to_string(rng() % 2) + ",2001/" +
                std::to_string(1 + rng() % 2) + "/" + std::to_string(1 + rng() % 3) + "," + std::to_string(rng() % 2) +
                "\n";
    writeFile(csv, text);
    // The list mixes plain joins and date parts with missing fields, unfinished text, and
    // operators or brackets that the key checks refuse. Even those must give the same groups in
    // the pass as in the evaluator.
    for (const char16_t* expression :
         {u"a", u"a + b", u"b + a", u"[YM:d]", u"[YMD:d] + a", u"\"b\" + a", u"nofield + a", u"[Y:nofield] + b",
          u"a + True", u"order", u"a - b", u"[TS:b] + a", u"(a + b)", u"a +", u"[YM:d:x] + b"}) {
        Fixture f(csv, {u"k", expression}, {}, {});
        f.build();
        CRQrcCALC* c = f.calc();
        _RQRCRPT_DBINFO_* info = f.report.GetDbInfo(0);
        CRQrcCALC_DBKEY key;
        std::vector<int> expected, got;
        // With kAfter the evaluator compares a record with the next one, so the records collected
        // here are the last ones of their groups.
        for (int t = 0; t < 120; ++t)
            if (key.IsKeyBreak(info, expression, t, CRQrcCALC_DBKEY::kAfter) == 1)
                expected.push_back(t);
        // Steps from group to group: the record after one group's last is the next one's first.
        for (int first = 0; first < 120;) {
            int from = 0, last = -1;
            ASSERT_EQ(c->GetKeyRecordRange(1, first, &from, &last, nullptr), 0);
            // Also keeps the loop finite: an empty range has last -1, which would set first back
            // to 0 and repeat without end.
            ASSERT_GE(last, first) << utf8(expression);
            got.push_back(last);
            first = last + 1;
        }
        EXPECT_EQ(got, expected) << utf8(expression);
    }
}

// Keys of one part that share fields, over texts whose joins can be equal
// where the fields are not ("1" + "11" = "11" + "1"): each key breaks where
// the key evaluator says, the second also where the first does.
TEST(Totals, KeysSharingFieldsBreakWhereTheKeyEvaluatorSays)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/s.csv";
    // Using nothing but ones makes equal joins from different fields common, so a pass that
    // compared the fields one by one would report breaks the evaluator does not.
    const char* fields[] = {"1", "11", "", "111"};
    std::string text = "a,b,c\n";
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i)
        text += std::string(fields[rng() % 4]) + "," + fields[rng() % 4] + "," + fields[rng() % 4] + "\n";
    writeFile(csv, text);
    const char16_t* const keys[] = {u"a + b", u"b + c", u"a + b + c"};
    Fixture f(csv, {u"k1", keys[0], u"k2", keys[1], u"k3", keys[2]}, {}, {});
    f.build();
    CRQrcCALC* c = f.calc();
    _RQRCRPT_DBINFO_* info = f.report.GetDbInfo(0);
    CRQrcCALC_DBKEY key;
    // Keys are numbered from 1 and the array from 0, hence keys[k - 1]. Key 3 is compared with its
    // own expression alone, since forcing stops at key 2.
    for (int k = 1; k <= 3; ++k) {
        std::vector<int> expected, got;
        for (int t = 0; t < 200; ++t)
            if (key.IsKeyBreak(info, keys[k - 1], t, CRQrcCALC_DBKEY::kAfter) == 1 ||
                (k == 2 && key.IsKeyBreak(info, keys[0], t, CRQrcCALC_DBKEY::kAfter) == 1))
                expected.push_back(t);
        for (int first = 0; first < 200;) {
            int from = 0, last = -1;
            ASSERT_EQ(c->GetKeyRecordRange(k, first, &from, &last, nullptr), 0);
            ASSERT_GE(last, first) << k;
            got.push_back(last);
            first = last + 1;
        }
        EXPECT_EQ(got, expected) << utf8(keys[k - 1]);
    }
}

TEST(Totals, DateKeysAgreeWithPythonsCalendar)
{
    TempDir dir("qvr_totals_");
    std::mt19937 rng(7);
    std::string texts;
    for (int i = 0; i < 300; ++i) {
        const int year = 1900 + static_cast<int>(rng() % 200);
        // Gives months 1 to 13, and 0 to 12 for one date in fifty. With days from 0 to 31 the list
        // also holds impossible dates such as 1950/13/0 or 31 February, where the result must
        // still match Python.
        const int month = static_cast<int>(rng() % 13) + (i % 50 == 0 ? 0 : 1);
        const int day = static_cast<int>(rng() % 32);
        const char sep = rng() % 2 ? '/' : '-';
        char text[40];
        // About half the dates are written without leading zeros and half with them, so 2001/1/5
        // and 2001/01/05 both occur.
        if (rng() % 2)
            std::snprintf(text, sizeof text, "%d%c%d%c%d", year, sep, month, sep, day);
        else
            std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", year, sep, month, sep, day);
        texts += text;
        texts += "\n";
    }
    // Fixed edges that the random part might miss: 29 February in a common year and in 2000, a
    // leap year as it divides by 400, a text that is no date, and two different separators in one
    // date.
    texts += "2001/12/05\n2019/02/29\n2000/02/29\nabc\n2001/1-5\n";
    const std::string list = dir.path() + "/dates.txt";
    writeFile(list, texts);
    // The same lines go to Python and, below a heading, into the CSV, so line n of the oracle's
    // answer belongs to record n.
    std::string csv = "date\n";
    std::istringstream in(texts);
    for (std::string line; std::getline(in, line);)
        csv += line + "\n";
    const std::string data = dir.path() + "/dates.csv";
    writeFile(data, csv);
    // No keys or totals are needed; the fixture serves only to open the data for the evaluator.
    Fixture f(data, {}, {}, {});
    f.build();
    _RQRCRPT_DBINFO_* info = f.report.GetDbInfo(0);
    std::istringstream expected(oracle("dates", list));
    CRQrcCALC_DBKEY key;
    int record = 0;
    // Words are split at blanks, so the oracle has to print three non-blank words for a text that
    // is no date as well, or the later records would shift.
    for (std::string y, ym, ymd; expected >> y >> ym >> ymd; ++record) {
        CRQcS text;
        ASSERT_EQ(key.KeyText(info, u"[Y:date]", record, text), 1);
        EXPECT_EQ(utf8(text.GetS()), y) << record;
        ASSERT_EQ(key.KeyText(info, u"[YM:date]", record, text), 1);
        EXPECT_EQ(utf8(text.GetS()), ym) << record;
        // Bare words and quoted words alike name fields in key expressions.
        ASSERT_EQ(key.KeyText(info, u"[YMD:date] + \"nofield\" + date", record, text), 1);
        // The missing field adds nothing, so the expected text is the year, month and day followed
        // by the date as it stands in the file.
        EXPECT_EQ(utf8(text.GetS()), ymd + utf8(CRQrcRPT::Get(info, 0, record))) << record;
    }
    EXPECT_EQ(record, CRQrcRPT::GetRecordCount(info));
    CRQcS text;
    // A missing field still counts as a text, an empty one, so the return value is 1.
    ASSERT_EQ(key.KeyText(info, u"[YM:nofield]", 0, text), 1);
    EXPECT_EQ(utf8(text.GetS()), "");
    EXPECT_EQ(key.KeyText(info, u"[TS:date]", 0, text), 0);  // a number: no text
}

TEST(Totals, RecordBoundEvaluatorsAndTheBreakTest)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/rec.csv";
    // The Japanese names are written in the system code page, the one the file is read with.
    writeFile(csv, qvr::systemCodePage().encode(u"name,price\nペン,100\nペン,x\nノート,250\n"));
    Fixture f(csv, {}, {}, {});
    f.build();
    _RQRCRPT_DBINFO_* info = f.report.GetDbInfo(0);
    CRQrcCALC_DBSTR str;
    CRQrcCALC_DBNUM num;
    CRQrcCALC_DBKEY key;
    // Binding no data is reported by -1, yet the evaluator can still be used and then gives an
    // empty number and no error.
    EXPECT_EQ(str.SetRecord(nullptr, 0), -1);
    EXPECT_EQ(str.CalcExpression(u"name").value.d, RQCCALC_EMPTY);  // no data bound
    ASSERT_EQ(str.SetRecord(info, 2), 0);
    // "price" in quotes names the field and is not a literal, so the result is the name, then 250,
    // then nothing for the missing field.
    EXPECT_EQ(utf8(str.CalcExpression(u"name + \"price\" + nofield").text), "ノート250");
    ASSERT_EQ(num.SetRecord(info, 2), 0);
    EXPECT_EQ(num.CalcExpression(u"price * 2").value.d, 500.0);
    ASSERT_EQ(num.SetRecord(info, 1), 0);
    // The price of record 1 is "x". A text that is no number and a field that does not exist both
    // give empty, not an error.
    EXPECT_EQ(num.CalcExpression(u"price").value.d, RQCCALC_EMPTY);
    EXPECT_EQ(num.CalcExpression(u"nofield").value.d, RQCCALC_EMPTY);
    // Unlike the other two evaluators, the key one answers 1, a break, when it has nothing to
    // compare; IsKeyBreak does the same below for null data.
    EXPECT_EQ(key.CalcExpression(u"name").value.d, 1.0);  // no data bound yet
    // (record, mode, breaks)
    const struct {
        int record, mode, breaks;
    } cases[] = {
        {0, CRQrcCALC_DBKEY::kAfter, 0},  {1, CRQrcCALC_DBKEY::kAfter, 1},  {2, CRQrcCALC_DBKEY::kAfter, 1},
        {-1, CRQrcCALC_DBKEY::kAfter, 1}, {0, CRQrcCALC_DBKEY::kBefore, 1}, {1, CRQrcCALC_DBKEY::kBefore, 0},
        {2, CRQrcCALC_DBKEY::kBefore, 1}, {1, 7, 1},
    };
    // kAfter looks at the next record and kBefore at the previous one: records 0 and 1 share a
    // name, so record 0 has no break after it and record 1 none before it. The ends of the data, a
    // record of -1 and an unknown mode such as 7 count as breaks.
    for (const auto& c : cases)
        EXPECT_EQ(key.IsKeyBreak(info, u"name", c.record, c.mode), c.breaks) << c.record << " mode " << c.mode;
    // A key without an expression puts no break between records 0 and 1, although their prices
    // differ.
    EXPECT_EQ(key.IsKeyBreak(info, u"", 0, CRQrcCALC_DBKEY::kAfter), 0);
    EXPECT_EQ(key.IsKeyBreak(nullptr, u"name", 0, CRQrcCALC_DBKEY::kAfter), 1);
}

// In these cases -101 is an unknown keyword, -102 a known one in the wrong place, -103 a
// comparison where a value is wanted, -104 an operator or bracket a key does not allow, -105 a
// bracketed reference in a computed value, and -106 a condition that is not a yes or no. An
// unfilled condition passes.
TEST(Totals, ExpressionsAllowedInEachPlace)
{
    const struct {
        const char16_t* expression;
        int context, result;
    } cases[] = {
        {u"dept + sect", RQRC_CONTEXT_KEYS, 0},
        {u"dept - sect", RQRC_CONTEXT_KEYS, -104},
        {u"(dept)", RQRC_CONTEXT_KEYS, -104},
        {u"[YM:date] + dept", RQRC_CONTEXT_KEYS, 0},
        {u"[DS:dept]", RQRC_CONTEXT_KEYS, -102},
        {u"[NOPE:x]", RQRC_CONTEXT_KEYS, -101},
        {u"[DN:amount] > 100", RQRC_CONTEXT_TOTAL_CONDITIONS, 0},
        {u"[DS_R:flag] = \"Y\"", RQRC_CONTEXT_TOTAL_CONDITIONS, 0},
        {u"[TS:amount] > 100", RQRC_CONTEXT_TOTAL_CONDITIONS, -102},
        {u"[DN:amount] + 1", RQRC_CONTEXT_TOTAL_CONDITIONS, -106},
        {u"[PC] = 1 & [TS:amount:k] > 5", RQRC_CONTEXT_DISPLAY_CONDITIONS, 0},
        {u"[DATE_NOW] = \"x\"", RQRC_CONTEXT_DISPLAY_CONDITIONS, -102},
        {u"amount * 1.08", RQRC_CONTEXT_COMPUTED_VALUES, 0},
        {u"amount > 1", RQRC_CONTEXT_COMPUTED_VALUES, -103},
        {u"[DN:amount]", RQRC_CONTEXT_COMPUTED_VALUES, -105},
        {u"[TS:amount:k] + [PC]", 0, 0},
        {u"[DS:a] + [ScaleInfo] + [DATE_NOW]", 0, 0},
        {u"[YMD:d]", 0, -102},
        {u"[DN:a] = 1", 0, -103},
        {u"[DS:a] + 1", 0, RQCCALC_ERR_TYPE},
        {u"", RQRC_CONTEXT_TOTAL_CONDITIONS, 0},
    };
    // One object runs all the cases, so a result left over from an earlier expression would show
    // in a later one.
    CRQrcCALCTEST test;
    for (const auto& c : cases)
        EXPECT_EQ(test.Test(c.expression, c.context), c.result) << utf8(c.expression) << " in " << std::hex << c.context;
}

TEST(Totals, KeywordsAndFixedReferences)
{
    // Keywords match in upper, lower or mixed case but only as a whole: TSAE is known while TSX
    // gives -1, though it begins with TS.
    EXPECT_EQ(CRQrcCALC::GetExType(u"ts"), RQRC_REF_TS);
    EXPECT_EQ(CRQrcCALC::GetExType(u"Tne_r"), RQRC_REF_TNE_R);
    EXPECT_EQ(CRQrcCALC::GetExType(u"scaleinfo"), RQRC_REF_SCALE_INFO);
    // These are the codes that GetPageInfo takes in the next test.
    EXPECT_EQ(CRQrcCALC::GetExType(u"PC_SG"), 0x300A);
    EXPECT_EQ(CRQrcCALC::GetExType(u"RC_SG"), 0x4006);
    EXPECT_EQ(CRQrcCALC::GetExType(u"TSAE"), RQRC_REF_TSAE);
    EXPECT_EQ(CRQrcCALC::GetExType(u""), -1);
    EXPECT_EQ(CRQrcCALC::GetExType(u"TSX"), -1);

    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/one.csv";
    writeFile(csv, "a\n1\n");
    Fixture f(csv, {}, {}, {});
    f.build();
    // The clock is shared by the whole process, so it is taken away again below; later tests would
    // otherwise see this fixed time.
    qvr::testing::setReportClock([] {
        RQcDateTime t;
        // Each part has its own value, so swapped parts would show, and single digits show that
        // the text is written without leading zeros.
        t.year = 2026, t.month = 3, t.day = 4, t.hour = 5, t.minute = 6, t.second = 7;
        return t;
    });
    EXPECT_EQ(f.value(u"[DATE_NOW]", 0), "2026/3/4 5:6:7");
    // A date text set on the report wins over the clock, which is still in place at this point.
    f.report.SetDateTime(u"令和8年");
    EXPECT_EQ(f.value(u"[date_now]", 0), "令和8年");
    qvr::testing::setReportClock(nullptr);
    f.calc()->SetScaleInfo(u"1/100");
    EXPECT_EQ(f.value(u"[ScaleInfo]", 0), "1/100");
    // The date parts belong to key expressions; the report's calculator refuses them.
    EXPECT_EQ(f.value(u"[Y:a]", 0), "error -1");
}

// Page and record counters as the drawing pass leaves them.
TEST(Totals, PageAndRecordCounters)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/one.csv";
    writeFile(csv, "a\n1\n");
    Fixture f(csv, {}, {}, {});
    CRQcATTRL* sections = nullptr;
    f.part->GetCAL(RQRC_LIST_SECTIONS, &sections);
    // The section gives the report a part 1, so the page entries and counters can be checked for
    // two parts.
    sections->Add()->SetS(RQRC_DATA_NAME, u"");
    f.build();
    RQRCRPT_CTRLINFO* ctrl = f.report.GetCtrl(0);
    ASSERT_NE(ctrl, nullptr);
    // Six pages; part 0 starts a group on pages 1 and 4, part 1 idles on
    // page 3 and runs from page 4 on.
    const std::uint8_t states[6][2] = {{1, 1}, {2, 2}, {2, 0}, {1, 1}, {2, 2}, {2, 2}};
    for (const auto& page : states) {
        // One Add() makes the entry of a whole page, an array with one element per part, which is
        // why s[1] may be written. The second member is the state: 1 starts a group, 2 goes on
        // with it and 0 is idle.
        auto* s = static_cast<_RQRCRPT_PAGECTRL_*>(ctrl->pages->Add());
        ASSERT_NE(s, nullptr);
        s[0] = {0, page[0], 0, 0};
        s[1] = {0, page[1], 0, 0};
    }
    // This is the report's own array, not a copy, so what is written here is what GetPageInfo
    // reads next.
    int* c = f.report.GetPageCounters();
    c[CRQrcRPT::kReportPages] = 6;
    c[CRQrcRPT::kPageInReport] = 6;
    // This 0 and the -5 below are out of range on purpose: the first two cases expect 1, the
    // lowest value given out.
    c[CRQrcRPT::kTotalPages] = 0;
    c[CRQrcRPT::kPageNumber] = -5;
    // Records and group ends count from 0 and are inclusive, while the results count from 1.
    // Record 4 in group 3 to 7 gives 5 for its number, 7 - 3 + 1 = 5 for the group size and 4 - 3
    // + 1 = 2 for its place in it.
    c[CRQrcRPT::kMainRecord] = 4;
    c[CRQrcRPT::kMainGroupFirst] = 3;
    c[CRQrcRPT::kMainGroupLast] = 7;
    c[CRQrcRPT::kMainCount] = 10;
    c[CRQrcRPT::kPartCount] = 20;
    c[CRQrcRPT::kPartRecord] = 12;
    c[CRQrcRPT::kPartGroupFirst] = 10;
    c[CRQrcRPT::kPartGroupLast] = 14;
    // A group of one record inside 10 to 14: 0x4005 and 0x4006 use it for part 1, so both give 1
    // there, while part 0 repeats its main group.
    c[CRQrcRPT::kPartSubFirst] = 12;
    c[CRQrcRPT::kPartSubLast] = 12;
    const struct {
        int code, part, value;
    } cases[] = {
        {0x3001, 0, 1}, {0x3002, 0, 1}, {0x3003, 0, 6}, {0x3004, 0, 6}, {0x3005, 0, 3}, {0x3006, 0, 3},
        {0x3007, 1, 3}, {0x3008, 1, 3}, {0x3009, 1, 3}, {0x300A, 1, 3}, {0x4001, 0, 10}, {0x4001, 1, 20},
        {0x4002, 0, 5}, {0x4002, 1, 13}, {0x4003, 0, 5}, {0x4003, 1, 5}, {0x4004, 0, 2}, {0x4004, 1, 3},
        {0x4005, 0, 5}, {0x4005, 1, 1}, {0x4006, 0, 2}, {0x4006, 1, 1}, {0x4007, 0, -1},
    };
    // On page 6 the run of both parts began on page 4, so its length and the place in it are 3.
    // The unknown code 0x4007 gives -1.
    for (const auto& e : cases)
        EXPECT_EQ(f.report.GetPageInfo(e.code, ctrl, e.part), e.value) << std::hex << e.code << " part " << e.part;
    // On page 2 the group of part 0 began on page 1; part 1's run too.
    c[CRQrcRPT::kPageInReport] = 2;
    // Part 0's group covers pages 1 to 3, so its length is 3 and page 2 is second in it. Part 1
    // goes idle on page 3, which ends its run after two pages.
    EXPECT_EQ(f.report.GetPageInfo(0x3005, ctrl, 0), 3);
    EXPECT_EQ(f.report.GetPageInfo(0x3006, ctrl, 0), 2);
    EXPECT_EQ(f.report.GetPageInfo(0x3007, ctrl, 1), 2);
    // The same counters reached through an expression: 3 * 10 + 2.
    EXPECT_EQ(f.value(u"[PM_RG] * 10 + [PC_RG]", 0), "32.000000");
}

}  // namespace

namespace {

// The probe prints every key group of the report part with its totals.
TEST(TotalsProbe, PrintsEveryGroupOfTheReportPart)
{
    TempDir dir("qvr_totals_");
    const std::string tree = dir.path() + "/tree.txt";
    writeFile(tree,
              "AS\n9,10101\nLS\nAS\n1,10001,2\n5,10005,売上\n7,10010,k1,dept\n"
              "7,10011,isY,\"[DS:flag] = \"\"Y\"\"\"\n7,10013,dbl,amount * 2\n9,10104\nLS\nAS\n"
              "5,15009,[TS:amount:k1] + [TC:k1] + [TM:amount] + [TSE:dbl:k1:isY]\nAE\nLE\nAE\nLE\nAE\n");
    const std::string csv = dir.path() + "/d.csv";
    writeFile(csv, "dept,flag,amount\nA,Y,1\nA,N,2\nB,Y,5\nB,Y,x\n");
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe totals ";
    int status = 0;
    const std::string out = commandOutput(probe + "'" + tree + "' --data '売上=" + csv + "'", &status);
    EXPECT_EQ(status, 0);
    // A line holds the key number, the first and last record, and the totals. The number after a
    // total's second colon is the index of its condition, or -1 for none. TSE:dbl doubles the
    // amounts where the flag is Y: only the 1 in group A, giving 2, and the 5 in group B, giving
    // 10, as "x" adds nothing.
    EXPECT_EQ(out,
              "report 0, part 0\n"
              "0 0 3 TM:amount:-1=5\n"
              "1 0 1 TS:amount:-1=3 TC::-1=2 TSE:dbl:0=2\n"
              "1 2 3 TS:amount:-1=5 TC::-1=2 TSE:dbl:0=10\n");
    // A data file that cannot be found has to show in the exit status; the message itself is
    // thrown away to keep the test output short.
    commandOutput(probe + "'" + tree + "' --data '売上=" + dir.path() + "/none.csv' 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

// The probe takes what the pages subcommand takes: a tree or a report
// file, whose data definitions name files beside it, and a command file;
// every part of every report is printed.
TEST(TotalsProbe, PrintsEveryPartOfAReportFileWithItsOwnData)
{
    TempDir dir("qvr_totals_");
    const std::string tree = dir.path() + "/tree.txt";
    // Writes one data definition as tree text. The name and file go in without quotes, so they
    // must not hold a comma.
    auto definition = [](const char* name, const char* file) {
        return std::string("AS\n1,10001,5\n5,10002,") + name + "\n1,14001,1\n1,1400f,1\n5,14005," + file +
               "\n5,14006,\",\"\n5,14007,\"\"\"\"\nAE\n";
    };
    writeFile(tree, "AS\n9,10101\nLS\nAS\n1,10001,2\n5,10005,売上\n7,10010,k1,dept\n9,10104\nLS\nAS\n"
                    "5,15009,[TS:amount:k1]\nAE\nLE\n9,10102\nLS\nAS\n5,10005,明細\n1,10009,1\n1,12001,1\n"
                    "1,12009,0\n7,10010,all,,grp,item\n9,10104\nLS\nAS\n5,15009,[TS:qty:grp] + [TM:qty]\nAE\nLE\n"
                    "AE\nLE\nAE\nLE\n9,10105\nLS\n" +
                        definition("売上", "d.csv") + definition("明細", "lines\\l.csv") + "LE\nAE\n");
    writeFile(dir.path() + "/d.csv", "dept,amount\nA,1\nA,2\nB,5\n");
    // An output stream does not create folders, and writeFile would fail without a word if this
    // one were missing. The definition names the file with a backslash, which has to lead into
    // this folder too.
    std::filesystem::create_directories(dir.path() + "/lines");
    writeFile(dir.path() + "/lines/l.csv", "item,qty\npen,3\npen,4\ncup,10\n");
    // No definition names this file; the command file at the end puts it in place of d.csv.
    writeFile(dir.path() + "/other.csv", "dept,amount\nC,7\n");
    // Part 1 groups the lines by item under its second key: the pens are records 0 and 1 with 3 +
    // 4 = 7, the cup is record 2 with 10. [TM:qty] has no key and stands with the whole data as 17
    // would only if it were a sum; it shows 10, the largest.
    const std::string want = "report 0, part 0\n0 0 2\n1 0 1 TS:amount:-1=3\n1 2 2 TS:amount:-1=5\n"
                             "report 0, part 1\n0 0 2 TM:qty:-1=10\n1 0 2\n2 0 1 TS:qty:-1=7\n2 2 2 TS:qty:-1=10\n";
    // Run from another folder: the data files are found beside the report.
    const std::string probe = "cd / && " + std::string(QVR_TOOLS_DIR) + "/qvrprobe ";
    int status = 0;
    EXPECT_EQ(commandOutput(probe + "totals '" + tree + "'", &status), want);
    EXPECT_EQ(status, 0);
    // The report file is made in the folder of the tree, so the relative data names lead to the
    // same files and the output must be equal.
    const std::string file = dir.path() + "/report.qvd";
    commandOutput(probe + "report new '" + file + "' '" + tree + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(commandOutput(probe + "totals '" + file + "'", &status), want);
    EXPECT_EQ(status, 0);
    // A command file naming other data for the report part.
    const std::string commands = dir.path() + "/run.txt";
    // The path is in quotes in case it holds a comma, and the quote character is given as a
    // doubled quote within quotes. The text is converted because the command file is read in the
    // system code page.
    writeFile(commands, qvr::utf8ToAnsi("SetDataText,売上,\"" + dir.path() + "/other.csv\",\",\",\"\"\"\",2\r\n"));
    // Part 0 now sees the one record of other.csv with the amount 7. Part 1 keeps its data, so its
    // lines are taken over from want.
    EXPECT_EQ(commandOutput(probe + "totals '" + file + "' --cmd '" + commands + "'", &status),
              "report 0, part 0\n0 0 0\n1 0 0 TS:amount:-1=7\n" + want.substr(want.find("report 0, part 1")));
    EXPECT_EQ(status, 0);
}

}  // namespace

// Record-bound evaluators give the same for an expression prepared once as
// for its text, record after record, also when the prepared expressions
// move on to another data source whose fields stand in another order.
TEST(Totals, PreparedRecordExpressionsMatchTheirTexts)
{
    TempDir dir("qvr_totals_");
    const std::string a = dir.path() + "/a.csv", b = dir.path() + "/b.csv";
    // The field name is column 0 here and column 1 in the second file, so a prepared expression
    // that kept its column numbers would read the wrong field there.
    writeFile(a, "name,price,day\npen,100,2001/12/05\npen,x,2002-1-31\nbook,250,abc\n");
    writeFile(b, "day,name,price\n1999/02/03,cup,7\n,cup,\n2000/02/29,ink,1e3\n");
    Fixture fa(a, {}, {}, {}), fb(b, {}, {}, {});
    fa.build();
    fb.build();
    const char16_t* const keyTexts[] = {u"name + [YM:day] + price", u"[YMD:day]", u"[Y:nofield] + name", u"name - price"};
    const char16_t* const strTexts[] = {u"name + \"/\" + price", u"name = \"pen\"", u"nofield + day"};
    const char16_t* const numTexts[] = {u"price * 2 + 1", u"price > 150", u"nofield + price", u"(price % 7) / day"};
    // Each kind has one evaluator for prepared expressions and another for texts, so working on a
    // text cannot hide a fault by refreshing the state the prepared ones use.
    CRQrcCALC_DBKEY key, keyDirect;
    CRQrcCALC_DBSTR str, strDirect;
    CRQrcCALC_DBNUM num, numDirect;
    // Runs keep raw pointers to these objects. They are held by unique_ptr so that their addresses
    // stay the same when the vector grows.
    std::vector<std::unique_ptr<CRQcCALC::Prepared>> prepared;
    // Each expression is prepared by the same evaluator that later calculates it; the Run entries
    // below keep the two together.
    auto prepare = [&](CRQcCALC& calc, const char16_t* text) {
        prepared.push_back(std::make_unique<CRQcCALC::Prepared>());
        EXPECT_EQ(calc.Prepare(text, prepared.back().get()), 0);
        return prepared.back().get();
    };
    struct Run {
        CRQrcCALC_DB& calc;
        CRQrcCALC_DB& direct;
        const char16_t* text;
        CRQcCALC::Prepared* expression;
    };
    std::vector<Run> runs;
    for (const char16_t* t : keyTexts)
        runs.push_back({key, keyDirect, t, prepare(key, t)});
    for (const char16_t* t : strTexts)
        runs.push_back({str, strDirect, t, prepare(str, t)});
    for (const char16_t* t : numTexts)
        runs.push_back({num, numDirect, t, prepare(num, t)});
    // Puts the error, type and value into one string, so that a difference in any of them fails
    // the comparison. It is copied out at once, before the evaluator is moved to another record.
    auto describe = [](const _RQCCALC_& r) {
        std::string s = std::to_string(r.error) + "/" + std::to_string(r.type) + "/";
        if (r.type == RQCCALC_TYPE_STRING)
            return s + utf8(r.text);
        return s + (r.type == RQCCALC_TYPE_NUMBER ? std::to_string(r.value.d) : std::to_string(r.value.n));
    };
    // Goes from the first data to the second and back again, so that returning to a source seen
    // before is checked as well.
    for (_RQRCRPT_DBINFO_* info : {fa.report.GetDbInfo(0), fb.report.GetDbInfo(0), fa.report.GetDbInfo(0)})
        for (int record = 0; record < CRQrcRPT::GetRecordCount(info); ++record)
            for (const Run& run : runs) {
                SCOPED_TRACE(utf8(run.text) + " at " + std::to_string(record));
                // The runs of one kind share an evaluator, so the record is set before each of
                // them and no run depends on what the one before left.
                ASSERT_EQ(run.calc.SetRecord(info, record), 0);
                ASSERT_EQ(run.direct.SetRecord(info, record), 0);
                EXPECT_EQ(describe(run.calc.CalcExpression(*run.expression)), describe(run.direct.CalcExpression(run.text)));
            }
}

TEST(Totals, ConditionsOnEveryRecordAsTheirTextsSay)
{
    TempDir dir("qvr_totals_");
    const std::string csv = dir.path() + "/c.csv";
    writeFile(csv, "id,flag,name,amount,other\n"
                   "1,Y,apple,150,150\n2,N,kiwi,0.5,\n3,Y,\"a\"\"b\",,7\n4,,banana,abc,-2\n"
                   "5,y,m,100,1e2\n6,Y,,0,0\n7,N,zz,-3,x\n8,Y,Y,5,5\n");
    // The forms vary the order of the operands, the operator, the spacing and the type: field
    // against literal, field against field, text against number, missing fields and errors.
    // Whatever way a condition is worked out, it has to agree with its text.
    static const char16_t* const kConditions[] = {
        u"[DS:flag] = \"Y\"",      u"\"Y\" != [DS:flag]",       u"[DS:flag]=\"Y\"",
        u"[DS:name] < \"m\"",      u"[DN:amount] > 100",        u"[DN:amount] <= 0.5",
        u"[DN:amount] = 0",        u"5 < [DN:amount]",          u"[DL:name] >= 3",
        u"[DH:name:a] != 0",       u"[DS:amount] = 5",          u"[DN:amount] = \"5\"",
        u"[DS:nofield] = \"\"",    u"[DN:amount] >= [DN:other]", u"[DN:amount] = [DN:other]",
        u"[DS:flag] = [DS:name]",  u"[DS:name] = \"a\"\"b\"",   u"[DS:flag] = \"Y\" & [DN:amount] > 0",
        u"[DN:amount] = Empty",    u"[DS:flag] = Y",            u"[DS:flag] <> \"Y\"",
        u"[TC:k] > 0",             u"[DS_R:flag] = \"Y\"",      u"[DN:amount] != 1.5e2",
    };
    std::vector<const char16_t*> conditions;
    // These own the texts; the vector above and the report calls work with plain pointers into
    // them.
    std::vector<std::u16string> names, items;
    for (std::size_t i = 0; i < std::size(kConditions); ++i) {
        names.push_back(u"c" + qvr::utf8ToUtf16(std::to_string(i)));
        items.push_back(u"[TC:k:" + names.back() + u"]");
    }
    // A second loop is needed because the pointers may be taken only once names has stopped
    // growing: a short string keeps its characters inside itself, and they would move with it when
    // the vector reallocates.
    for (std::size_t i = 0; i < std::size(kConditions); ++i) {
        conditions.push_back(names[i].c_str());
        conditions.push_back(kConditions[i]);
    }
    Fixture f(csv, {u"k", u"id"}, {}, {});
    // The number of conditions is known only at run time, so they are added to the list the
    // constructor stored, again before build().
    CRQcSTR* list = nullptr;
    f.part->GetCS(RQRC_TOTAL_CONDITIONS, &list);
    for (const char16_t* t : conditions)
        list->Add(t);
    for (const std::u16string& e : items)
        f.addItem(f.part, e.c_str());
    f.build();
    CRQrcCALC* calc = f.calc();
    // Every record is a group of its own: the count with a condition is 1
    // where the condition holds and no value where it does not.
    for (int record = 0; record < CRQrcRPT::GetRecordCount(f.report.GetDbInfo(0)); ++record)
        for (std::size_t i = 0; i < std::size(kConditions); ++i) {
            SCOPED_TRACE(utf8(kConditions[i]) + " at " + std::to_string(record));
            calc->SetCurrentRecord(record);
            const _RQCCALC_ holds = calc->CalcExpression(kConditions[i]);
            // An error or a result that is not a yes or no counts as not holding, so such a
            // condition leaves its record out of the count.
            const bool want = holds.error == 0 && holds.type == RQCCALC_TYPE_BOOL && holds.value.n != 0;
            // For [DN:amount] <= 0.5, record 1 with 0.5 gives "1.000000" and record 0 with 150
            // gives "E". The count of no records is empty, not 0.
            EXPECT_EQ(f.value(items[i].c_str(), record), want ? "1.000000" : "E");
        }
}
