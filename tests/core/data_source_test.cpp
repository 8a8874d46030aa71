// CSV data sources and the work-file pair.
//
// Python's csv module is the oracle for whole files (the same records as
// UTF-16LE, UTF-16BE and CP932 must read alike); the record index is
// checked against reading the same text record by record with GetCSV; an
// independent Python reader checks the work-file pair (csv on the UTF-16
// text, struct for the side file, SHA-256 of every block).
#include "core/data_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "platform/text/codepage.h"

namespace fs = std::filesystem;

namespace {

// Dynamic initialisers of one translation unit run in the order of their definitions, so this
// variable is set before the tests below are even registered. The comma operator makes the
// constant true whatever setenv returns. The third argument 1 replaces a value inherited from the
// caller's environment, so that files without a byte-order mark are read as CP932 on any machine.
const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

using Record = std::vector<std::u16string>;
using Records = std::vector<Record>;

// Owns one scratch directory for the lifetime of a test and removes it with its contents. Pass it
// by reference: a copy would have its own destructor and remove the directory while the first
// object still uses it.
class TempDir {
public:
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvr_ds_test_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        // mkdtemp rewrites the six X characters in place, so it needs a writable, terminated
        // buffer rather than the string's constant data.
        buf.push_back('\0');
        // When creation fails path_ stays empty, which the destructor checks so that it does not
        // hand an empty path to remove_all.
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        // The error_code overload reports a failure through ec instead of throwing, since an
        // exception must not leave a destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // An empty name gives the directory itself with a trailing slash; the generator script gets
    // its output directory this way.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The length comes from the string's size, not from a terminator, so the zero bytes of UTF-16 text
// and of binary blocks are written too. An existing file is truncated, and tests reuse one name
// for many contents.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the low byte of a unit first: u'A' (0x0041) becomes 41 00. With bom false nothing in the
// bytes tells the encoding, which the tests use to have UTF-16 bytes read as CP932.
std::string Utf16Le(const std::u16string& text, bool bom = true) {
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The high byte goes first: u'名' (0x540D) becomes 54 0D after the mark FE FF.
std::string Utf16Be(const std::u16string& text) {
    std::string out("\xFE\xFF");
    for (char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// Runs a Python script (its text) with arguments; its output and exit code.
int RunPython(const TempDir& dir, const char* script, const std::string& args, std::string* output) {
    // The same script name is overwritten by each call, so one directory serves several runs, but
    // not two at the same time.
    std::string path = dir.file("check.py");
    WriteBytes(path, script);
    // The shell splits args at blanks, which is how a caller passes several arguments in one
    // string. Standard error is merged into the output so that a Python assertion's traceback
    // shows up in the failure message.
    std::string cmd = std::string(QVR_PYTHON) + " " + path + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    // Cleared after the start has succeeded; when popen fails the function returns -1 and the
    // caller's string keeps its old content.
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    // pclose returns the wait status, in which an exit code of 1 appears as 256 on Linux. Callers
    // therefore compare with 0 and do not look for a particular code.
    return pclose(p);
}

// Copies the values out, so the result stays valid when the list is filled again. A null entry
// becomes the text "(null)", because building a std::u16string from a null pointer is undefined; a
// comparison then fails with a readable value.
Record ToRecord(const CRQcSTR& list) {
    Record rec;
    for (int i = 0; i < list.GetCount(); ++i) rec.emplace_back(list.Get(i) ? list.Get(i) : u"(null)");
    return rec;
}

// With no record current the result is an empty record, which MovingAndReadingValues relies on
// after it has taken the values.
Record CurrentValues(const CRQcDB& db) {
    CRQcSTR values;
    db.GetValuesText(values);
    return ToRecord(values);
}

Record Names(CRQcDB& db) { return ToRecord(db.GetFields()); }

// Undoes the generator's big-endian hex: four digits make one UTF-16 unit, so "6771" gives u'東'. A
// remainder of fewer than four digits is dropped.
std::u16string Hex16(const std::string& hex) {
    std::u16string out;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) out += static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
    return out;
}

// ---------------------------------------------------------------------------
// Whole files against Python's csv module.

const char* const kGenerator = R"PY(
import csv, io, random, sys
out, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(seed)
pieces = ['abc', 'XYZ', '123', '0.5', '東京都', 'ひらがな', 'カタカナ', 'ｶﾀｶﾅ', '漢字表記', '・', '。',
          ',', '"', ' ', '  ', '\r\n', 'a,b', 'say "hi"', '""']
def field():
    n = rnd.randrange(0, 5)
    s = ''.join(rnd.choice(pieces) for _ in range(n))
    # Our reader skips leading blanks of an unquoted field; keep the two
    # readers comparable by never starting a field with a blank.
    if s.startswith(' '):
        s = 'x' + s
    return s
rows = [[field() for _ in range(rnd.randrange(1, 8))] for _ in range(count)]
rows[0] = ['名前', 'address, city', 'q"uote', 'e']
buf = io.StringIO(newline='')
csv.writer(buf, lineterminator='\r\n').writerows(rows)
text = buf.getvalue()
back = list(csv.reader(io.StringIO(text, newline='')))
assert back == rows, 'python round trip'
open(out + '/le.csv', 'wb').write(b'\xff\xfe' + text.encode('utf-16-le'))
open(out + '/be.csv', 'wb').write(b'\xfe\xff' + text.encode('utf-16-be'))
open(out + '/932.csv', 'wb').write(text.encode('cp932'))
with open(out + '/expected.txt', 'w') as f:
    for row in back:
        f.write('R\n')
        for v in row:
            f.write('F' + v.encode('utf-16-be').hex() + '\n')
print('OK')
)PY";

// The expected file holds a line "R" for the start of a record and a line "F" plus hex digits for
// a value. Hex keeps line breaks inside values from being taken for lines of this format. An empty
// value is a bare "F" and still adds a field, so a record with one empty value differs from one
// without values.
Records ReadExpected(const std::string& path) {
    Records out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "R") out.emplace_back();
        else if (!line.empty() && line[0] == 'F' && !out.empty()) out.back().push_back(Hex16(line.substr(1)));
    }
    return out;
}

TEST(DataSourceCsv, FilesReadAsPythonReadsThemInEveryEncoding) {
    TempDir dir;
    std::string output;
    // The arguments are the output directory, the random seed and the number of rows. The fixed
    // seed gives the same files in each run with the same Python random generator, so a failing
    // record can be found again.
    ASSERT_EQ(RunPython(dir, kGenerator, dir.file("") + " 20240607 400", &output), 0) << output;
    const Records expected = ReadExpected(dir.file("expected.txt"));
    // The 400 rows include the row of names: with flag 1 it is taken away and 399 records remain,
    // with flag 0 it counts as record 0.
    ASSERT_EQ(expected.size(), 400u);
    std::mt19937 rng(7);
    for (const char* name : {"le.csv", "be.csv", "932.csv"}) {
        SCOPED_TRACE(name);
        // Flag 1: the first record names the fields.
        CRQcDB db;
        ASSERT_EQ(db.OpenCsv(dir.file(name).c_str()), 0);
        EXPECT_EQ(db.IsOpen(), CRQcDB::kCsv);
        EXPECT_EQ(Names(db), expected[0]);
        ASSERT_EQ(db.GetRecordCount(), 399);
        for (int i = 0; i < 399; ++i) {
            ASSERT_EQ(i == 0 ? db.MoveFirst() : db.MoveNext(), 0) << i;
            // The index is shifted by one because expected[0] was used up for the field names.
            ASSERT_EQ(CurrentValues(db), expected[static_cast<std::size_t>(i) + 1]) << "record " << i;
        }
        // Stepping past the last record is refused with -1, which is what ends a MoveNext loop
        // elsewhere in these tests.
        EXPECT_EQ(db.MoveNext(), -1);
        // Flag 0: generated names, the first line is record 0; random order.
        db.SetFieldFlg(0);
        ASSERT_EQ(db.OpenCsv(dir.file(name).c_str()), 0);
        ASSERT_EQ(db.GetRecordCount(), 400);
        // The number of generated names follows the first record, which has four values, although
        // later rows hold from one to seven.
        ASSERT_EQ(db.GetFieldCount(), 4);
        EXPECT_EQ(Names(db), (Record{u"フィールド1", u"フィールド2", u"フィールド3", u"フィールド4"}));
        for (int k = 0; k < 300; ++k) {
            int i = static_cast<int>(rng() % 400);
            // Random targets go backwards as well as forwards, so the position must come from the
            // record index and not from reading on.
            ASSERT_EQ(db.Move(i), 0);
            ASSERT_EQ(db.GetCurrentRecord(), i);
            ASSERT_EQ(CurrentValues(db), expected[static_cast<std::size_t>(i)]) << "record " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The record index against reading the same text record by record.

struct Settings {
    char16_t sep;
    // The value 0 stands in some rows of the tests' tables; PlainRecordsReadAlikeOnEveryPath then
    // turns the quotes of its pieces into the letter q.
    char16_t quote;
    int trim;
    // Passed to SetSkipEofMark, whereas the three members above go together into GetCsvInfo.
    int skip;
};

// Produces the reference for the index: GetCSV is called until it returns something other than 0,
// without any seeking. The settings are in place before the first call. EXPECT is used because
// ASSERT returns without a value and so does not compile in a function with a result.
Records ReadSequentially(const std::string& path, const Settings& s) {
    CRQcFP fp;
    EXPECT_EQ(fp.OpenFile(path.c_str(), CRQcFP::kReadAnsi), 0);
    *fp.GetCsvInfo() = {s.sep, s.quote, s.trim};
    fp.SetSkipEofMark(s.skip);
    Records out;
    CRQcSTR list;
    while (fp.GetCSV(list) == 0) out.push_back(ToRecord(list));
    return out;
}

// The same over text in memory (a byte stream, as package entries are
// read), which takes the reader's general path; it skips the mark only
// when asked to.
Records ReadSequentiallyFromMemory(const std::string& bytes, const Settings& s, bool skipMark = false) {
    // Declared before the reader that gets its address, so that it is destroyed after the reader.
    CRQcFPB fpb;
    if (!bytes.empty()) {
        EXPECT_EQ(fpb.Write(bytes.data(), static_cast<int>(bytes.size())), 1);
    }
    // Writing leaves the stream's position behind the last byte; without going back to 0 the
    // reader would start at the end and find no records.
    EXPECT_GE(fpb.Seek(0), 0);
    CRQcFP fp;
    EXPECT_EQ(fp.AttachFpb(&fpb, CRQcFP::kReadAnsi), 0);
    *fp.GetCsvInfo() = {s.sep, s.quote, s.trim};
    fp.SetSkipEofMark(skipMark ? s.skip : 0);
    Records out;
    CRQcSTR list;
    while (fp.GetCSV(list) == 0) out.push_back(ToRecord(list));
    return out;
}

// Each byte string is read up to four ways: from a file record by record, from memory record by
// record, and through the index of CRQcDB over both. The sequential readings are the reference, so
// no expected values are written down here and random input can be used freely. The first ASSERT
// that fails stops the round.
TEST(DataSourceCsv, IndexFindsEveryRecordTheReaderReads) {
    // The round number picks both the setting (modulo 6) and, in check, the encoding (modulo 4).
    // The pairing therefore repeats after twelve rounds, the length of the loop over long lines.
    const Settings settings[] = {
        {u',', u'"', 1, 0}, {u',', u'"', 1, 1}, {u';', u'"', 0, 0}, {u' ', u'"', 1, 0},
        {u',', 0, 1, 1},    {u',', u'\'', 1, 0},
    };
    // Quotes, CRs and LFs come often: their sequences decide where records end.
    const char16_t alphabet[] = {u'a', u',', u',', u'"', u'"', u'"', u'\'', u' ', u'\r', u'\r',
                                 u'\n', u'\n', 0x1A, u';', u'漢', 0, 0xFFFF};
    const qvr::CodePage* cp932 = qvr::codePageByName("CP932");
    ASSERT_NE(cp932, nullptr);
    TempDir dir;
    std::mt19937 rng(99);
    // An ASSERT inside a lambda returns from the lambda alone. That is why the loops below ask
    // HasFatalFailure after each call; without it they would run on and bury the first failure
    // under later ones.
    auto checkBytes = [&](const std::string& bytes, int round) {
        const Settings& s = settings[round % std::size(settings)];
        std::string path = dir.file("r.csv");
        WriteBytes(path, bytes);
        const Records expected = ReadSequentially(path, s);
        // A file's reader takes quicker paths over its block: without a byte
        // 0xFF (which ends only a file's text) it reads what memory reads.
        if (bytes.find('\xFF') == std::string::npos) {
            ASSERT_EQ(expected, ReadSequentiallyFromMemory(bytes, s, true)) << "round " << round;
        }

        CRQcDB db;
        db.SetFieldFlg(0);
        db.SetSkipEofMark(s.skip);
        *db.GetCsvInfo() = {s.sep, s.quote, s.trim};
        ASSERT_EQ(db.OpenCsv(path.c_str()), 0);
        // The counts must agree before the loop starts, because the record numbers are used as
        // indexes into expected.
        ASSERT_EQ(db.GetRecordCount(), static_cast<int>(expected.size())) << "round " << round;
        for (int k = 0; k < 2 * db.GetRecordCount(); ++k) {
            // The first half of the loop walks from the last record to the first, the second half
            // jumps at random. With three records k = 0, 1, 2 gives 2, 1, 0. With no records the
            // loop body does not run, so the remainder by zero is not reached.
            int i = k < db.GetRecordCount() ? db.GetRecordCount() - 1 - k : static_cast<int>(rng() % expected.size());
            ASSERT_EQ(db.Move(i), 0);
            ASSERT_EQ(CurrentValues(db), expected[static_cast<std::size_t>(i)]) << "round " << round << " record " << i;
        }
        // The same bytes in memory, by a source that has not opened a file
        // (the mark is skipped only as a file's stream was told to).
        const Records inMemory = ReadSequentiallyFromMemory(bytes, s);
        CRQcDB mem;
        mem.SetFieldFlg(0);
        *mem.GetCsvInfo() = {s.sep, s.quote, s.trim};
        ASSERT_EQ(mem.OpenCsvBytes(bytes.data(), static_cast<int>(bytes.size())), 0);
        ASSERT_EQ(mem.GetRecordCount(), static_cast<int>(inMemory.size())) << "round " << round << " in memory";
        // Going backwards makes each move a jump to a record start that the index has to know.
        for (int i = mem.GetRecordCount() - 1; i >= 0; --i) {
            ASSERT_EQ(mem.Move(i), 0);
            ASSERT_EQ(CurrentValues(mem), inMemory[static_cast<std::size_t>(i)]) << "round " << round << " record " << i;
        }
    };
    // Turns one text into bytes in the encoding chosen by the round. What the characters are after
    // reading does not matter here, since checkBytes compares readings of the same bytes with each
    // other.
    auto check = [&](const std::u16string& text, int round) {
        // UTF-16LE and UTF-16BE with their marks, CP932, and (as hostile
        // bytes) UTF-16LE without a mark, read as CP932.
        switch (round % 4) {
        case 1: checkBytes(cp932->encode(text), round); break;
        case 2: checkBytes(Utf16Be(text), round); break;
        case 3: checkBytes(Utf16Le(text, false), round); break;
        default: checkBytes(Utf16Le(text), round); break;
        }
    };
    for (int round = 0; round < 600; ++round) {
        std::u16string text;
        // Lengths run from 0 to 119, so the empty text is among the possible inputs.
        int length = static_cast<int>(rng() % 120);
        for (int k = 0; k < length; ++k) text += alphabet[rng() % std::size(alphabet)];
        check(text, round);
        if (HasFatalFailure()) return;
    }
    // Lines longer than the reader takes at once, quotes and line breaks
    // now and then.
    const char16_t sparse[] = {u'"', u',', u'\r', u' '};
    for (int round = 0; round < 12; ++round) {
        std::u16string text;
        for (int k = 0; k < 40000; ++k) {
            // A line feed comes once in 12000 characters on average, about three in a text of
            // 40000, so typical lines are thousands of characters long. One in 64 of the others is
            // a quote, separator, carriage return or blank.
            if (rng() % 12000 == 0) text += u'\n';
            else text += rng() % 64 == 0 ? sparse[rng() % std::size(sparse)] : u'x';
        }
        check(text, round);
        if (HasFatalFailure()) return;
    }
    // Raw bytes read as CP932: lead bytes before separators, quotes and
    // line breaks (which then belong to a pair), trail bytes that are lead
    // bytes too, bytes of no character, 0xFF (the end of the text); some
    // texts longer than a read-ahead block.
    const unsigned char bytes[] = {',', ',', '"', '"', '\r', '\n', '\n', ' ', 0x1A, 0, ';', '\'', 'a', '1',
                                   0x81, 0x82, 0x9F, 0xE0, 0xFC, 0x40, 0x7E, 0x80, 0xA0, 0xB1, 0xDF, 0xFD,
                                   0x94, 0xFF};
    for (int round = 0; round < 900; ++round) {
        std::string raw;
        // True for rounds 7, 157, 307, 457, 607 and 757: six long texts among 900, which keeps the
        // running time down.
        const bool block = round % 150 == 7;
        const int length = block ? 150000 : static_cast<int>(rng() % 160);
        // Long texts get their 0xFF near the end, if at all.
        for (int k = 0; k < length; ++k) {
            unsigned char b = bytes[rng() % std::size(bytes)];
            // One entry in 28 of the table is 0xFF, so a long text would otherwise tend to end
            // within its first few dozen bytes and the read-ahead block's end would not be
            // reached. Within the last 100 bytes the value may stay.
            if (block && b == 0xFF && k < length - 100) b = 0x94;
            // Every other text without it (half of the long ones), so that
            // the file's reading is compared with memory's.
            const bool withEnd = block ? round % 300 == 7 : round % 2 == 0;
            // Replaced by a lead byte rather than left out, so the length stays as chosen and the
            // byte after it may become part of a pair.
            if (b == 0xFF && !withEnd) b = 0x82;
            raw += static_cast<char>(b);
        }
        // These bytes go straight to checkBytes: they are no encoding of a text, so check has
        // nothing to convert.
        checkBytes(raw, round);
        if (HasFatalFailure()) return;
    }
}

// Records mostly in their plain form (which the quick paths take whole:
// the index many records at once, the reader from bit masks), with now and
// then a piece the plain form does not allow, at every offset from the
// vectors' steps and the read-ahead block's end; on every vector width.
TEST(DataSourceCsv, PlainRecordsReadAlikeOnEveryPath) {
    const Settings settings[] = {{u',', u'"', 1, 0}, {u',', u'"', 0, 1}, {u';', u'\'', 1, 0}, {u',', 0, 1, 0}};
    const qvr::CodePage* cp932 = qvr::codePageByName("CP932");
    ASSERT_NE(cp932, nullptr);
    // Pieces that contain a zero byte are built with an explicit length, since a plain literal
    // would be cut off there: "n\0ul" has 4 bytes, of which 1 would remain.
    const std::string plain[] = {
        "123456", "2024/06/07", "", "Tokyo", "ABC-123", cp932->encode(u"東京都千代田区"), cp932->encode(u"ｶﾌﾞｼｷｶﾞｲｼｬ"),
        cp932->encode(u"表示"),  // a trail byte 0x5C and one that is a lead byte value too
        "  lead", "tail  ", "\"a,b\"", "\"He said \"\"yes\"\"\"", "\"1\r\n2\"", "\" in \"", "\"\"", "\"\"\"\"",
        "\"" + cp932->encode(u"区") + "\"", "x\ry", std::string("n\0ul", 4), "\"q\"\r",
    };
    // Pieces the plain form does not allow, and hostile bytes.
    const std::string odd[] = {
        " \"blank before\"", "\r\"cr before\"", std::string("\0\"nul before\"", 13), "mid\"quote", "\"after\"x",
        "\"bare\nlf\"", "\"cr\r\"\"\"", "\x81,", "\x81\"", "\x81\n", "\x81\r", "\x81 ", "\x82\x20", "\xFC",
        "\x1A", "\"\"x", "\"a\"\r\r", std::string("\"a\"\0", 4), "\x81", "\"a\"\rb", "\"a\"\r\"b\"",
    };
    std::mt19937 rng(7);
    TempDir dir;
    // The widest vectors again afterwards, also when a check fails.
    struct Widest {
        // The vector level is set on the class, not on one reader, and would otherwise carry over
        // into the tests that follow. A failing ASSERT returns from the test, and this destructor
        // still runs.
        ~Widest() { CRQcFP::SetCsvVectorLevel(2); }
    } widest;
    for (int round = 0; round < 24; ++round) {
        const Settings& s = settings[round % std::size(settings)];
        std::string bytes;
        const int records = 300 + static_cast<int>(rng() % 2000);
        for (int r = 0; r < records; ++r) {
            const int fields = rng() % 40 == 0 ? 1 : 1 + static_cast<int>(rng() % 14);
            for (int f = 0; f < fields; ++f) {
                if (f > 0) bytes += static_cast<char>(s.sep);
                // One piece in 60 is odd. A record has about seven fields on average, so roughly
                // one record in eight is affected and runs of plain records remain for the quick
                // paths to take together.
                std::string piece = rng() % 60 == 0 ? odd[rng() % std::size(odd)] : plain[rng() % std::size(plain)];
                // The tables are written with double quotes, so they are adapted to the round's
                // quote character. The byte 0x22 does not occur as the second byte of a CP932
                // pair, so the replacement leaves Japanese text whole.
                if (s.quote != u'"')
                    for (char& b : piece)
                        if (b == '"') b = static_cast<char>(s.quote ? s.quote : 'q');
                if (rng() % 500 == 0) piece = std::string(5000 + rng() % 5000, 'w');  // longer than a step takes
                bytes += piece;
            }
            // Both kinds of line end are mixed in one file, one bare LF to seven CR LF on average,
            // so a path that expects one kind meets the other.
            bytes += rng() % 8 == 0 ? "\n" : "\r\n";
            if (rng() % 200 == 0) bytes += "\r\n";  // an empty line
        }
        // In rounds 5, 11, 17 and 23 the byte that ends a file's text is put somewhere in the last
        // 2000 bytes. It lies near the end so that most records still come before it, and it is
        // inserted rather than written over a byte, so it may also fall between the two bytes of a
        // pair.
        if (round % 6 == 5) bytes.insert(bytes.size() - rng() % 2000, "\xFF");
        std::string path = dir.file("p.csv");
        WriteBytes(path, bytes);
        // Read once per round, outside the loop over the levels: the three readings of the file
        // are compared with this one result and thereby also with each other.
        const Records inMemory = ReadSequentiallyFromMemory(bytes, s, true);
        for (int level = 2; level >= 0; --level) {
            // Set before the readers of this pass are opened, so the sequential reading and the
            // index both work at this level.
            CRQcFP::SetCsvVectorLevel(level);
            SCOPED_TRACE(testing::Message() << "round " << round << " level " << level);
            const Records expected = ReadSequentially(path, s);
            if (bytes.find('\xFF') == std::string::npos) {
                ASSERT_EQ(expected, inMemory);
            }
            CRQcDB db;
            db.SetFieldFlg(0);
            db.SetSkipEofMark(s.skip);
            *db.GetCsvInfo() = {s.sep, s.quote, s.trim};
            ASSERT_EQ(db.OpenCsv(path.c_str()), 0);
            ASSERT_EQ(db.GetRecordCount(), static_cast<int>(expected.size()));
            int i = 0;
            // Walks in order, unlike the jumps of the test before, since reading on from record to
            // record is what the quick paths are made for. The loop ends at the first result other
            // than 0.
            for (int r = db.MoveFirst(); r == 0; r = db.MoveNext(), ++i)
                ASSERT_EQ(CurrentValues(db), expected[static_cast<std::size_t>(i)]) << "record " << i;
            // A walk that stopped early would have compared fewer records without any mismatch;
            // the count shows it.
            ASSERT_EQ(i, db.GetRecordCount());
        }
    }
}

// ---------------------------------------------------------------------------
// Opening, names and moving.

TEST(DataSourceCsv, OpenEdgeCases) {
    TempDir dir;
    struct Case {
        const char* name;
        std::u16string text;
        // Given to SetFieldFlg: with 1 the first line supplies the names and is not counted, with
        // 0 it is record 0 and the names are generated.
        int flag;
        int count;
        Record names;
        Record first;  // record 0
    };
    // In the last case a bare LF inside quotes comes back as CR LF, so a value can differ from the
    // bytes in the file. In the case before it the text h, empty line, v counts two records: the
    // empty line is kept as a record with no values instead of being skipped.
    const Case cases[] = {
        {"empty, flag 1", u"", 1, 0, {}, {}},
        {"empty, flag 0", u"", 0, 0, {}, {}},
        {"names only", u"a,b\r\n", 1, 0, {u"a", u"b"}, {}},
        {"flag 0 counts the first line", u"x,y,z\r\n1,2\r\n", 0, 2, {u"フィールド1", u"フィールド2", u"フィールド3"},
         {u"x", u"y", u"z"}},
        {"no final line break", u"h\r\nv", 1, 1, {u"h"}, {u"v"}},
        {"empty line is a record without values", u"h\r\n\r\nv\r\n", 1, 2, {u"h"}, {}},
        {"quoted line break", u"h\r\n\"a\nb\",c\r\n", 1, 1, {u"h"}, {u"a\r\nb", u"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("e.csv");
        WriteBytes(path, Utf16Le(c.text));
        CRQcDB db;
        db.SetFieldFlg(c.flag);
        ASSERT_EQ(db.OpenCsv(path.c_str()), 0);
        EXPECT_EQ(db.GetRecordCount(), c.count);
        EXPECT_EQ(Names(db), c.names);
        EXPECT_EQ(db.MoveNext(), -1);  // nothing current yet
        if (c.count == 0) {
            // With no records even record 0 is out of range.
            EXPECT_EQ(db.Move(0), -1);
        } else {
            EXPECT_EQ(db.MoveFirst(), 0);
            EXPECT_EQ(CurrentValues(db), c.first);
        }
    }
}

// Tells the results apart: 1 for a path that cannot be opened, -1 for a null or empty path. After
// either the source counts as closed and its queries answer with 0, null or -1, so a caller may go
// on asking without checking first.
TEST(DataSourceCsv, OpenFailuresLeaveTheSourceClosed) {
    TempDir dir;
    CRQcDB db;
    EXPECT_EQ(db.OpenCsv(dir.file("missing.csv").c_str()), 1);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_EQ(db.GetRecordCount(), 0);
    EXPECT_EQ(db.OpenCsv(nullptr), -1);
    EXPECT_EQ(db.OpenCsv(""), -1);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_EQ(db.GetFieldName(0), nullptr);
    EXPECT_EQ(db.GetValueText(0), nullptr);
    EXPECT_EQ(db.Move(0), -1);
    EXPECT_EQ(db.Save(dir.file("w.csv").c_str(), nullptr), -1);
    // Save refuses a closed source before it creates the target, so a failed call leaves no empty
    // file behind.
    EXPECT_FALSE(fs::exists(dir.file("w.csv")));
}

TEST(DataSourceCsv, MovingAndReadingValues) {
    TempDir dir;
    std::string path = dir.file("m.csv");
    WriteBytes(path, Utf16Le(u"id,name\r\n1,one\r\n2,two\r\n3,three\r\n"));
    CRQcDB db;
    // No SetFieldFlg call comes before this, so the default applies: the first line gives the
    // names and three records remain.
    ASSERT_EQ(db.OpenCsv(path.c_str()), 0);
    // The value -2 means that no record is current. Opening does not move to the first record, so
    // MoveNext has nothing to start from until MoveFirst or Move has succeeded.
    EXPECT_EQ(db.GetCurrentRecord(), -2);
    EXPECT_EQ(db.MoveNext(), -1);
    ASSERT_EQ(db.MoveFirst(), 0);
    ASSERT_EQ(db.MoveNext(), 0);
    EXPECT_EQ(std::u16string(db.GetValueText(1)), u"two");
    // A value index outside the record gives null, not an empty string, so a missing value can be
    // told from an empty one.
    EXPECT_EQ(db.GetValueText(2), nullptr);
    EXPECT_EQ(db.GetValueText(-1), nullptr);
    // Moving to the current record keeps the values without reading.
    EXPECT_EQ(db.Move(1), 0);
    EXPECT_EQ(std::u16string(db.GetValueText(0)), u"2");
    // Out of range changes nothing.
    EXPECT_EQ(db.Move(3), -1);
    EXPECT_EQ(db.Move(-1), -1);
    EXPECT_EQ(db.GetCurrentRecord(), 1);
    EXPECT_EQ(std::u16string(db.GetValueText(1)), u"two");
    ASSERT_EQ(db.Move(2), 0);
    EXPECT_EQ(std::u16string(db.GetValueText(1)), u"three");
    ASSERT_EQ(db.Move(0), 0);
    EXPECT_EQ(std::u16string(db.GetValueText(1)), u"one");

    // Taking the values hands them over and leaves no record current;
    // reading goes on alike, in order and back.
    CRQcSTR taken;
    // An old entry is put in to show that taking replaces the list's content and does not append
    // to it.
    taken.Add(u"old");
    ASSERT_EQ(db.TakeValuesText(taken), 0);
    EXPECT_EQ(ToRecord(taken), (Record{u"1", u"one"}));
    EXPECT_EQ(db.GetCurrentRecord(), -2);
    EXPECT_EQ(db.GetValueText(0), nullptr);
    EXPECT_EQ(CurrentValues(db), Record{});
    // Taking with no record current still succeeds and empties the list, so the values of the
    // previous call are not mistaken for new ones.
    ASSERT_EQ(db.TakeValuesText(taken), 0);
    EXPECT_EQ(ToRecord(taken), Record{});
    // The repeated 0 matters: after a take the record is no longer current, so the second Move(0)
    // has to read it again instead of keeping values that have been handed over. The expected id
    // is the digit '1' + r, for r = 2 the text "3".
    for (int r : {1, 2, 0, 0}) {
        ASSERT_EQ(db.Move(r), 0);
        ASSERT_EQ(db.TakeValuesText(taken), 0);
        EXPECT_EQ(ToRecord(taken), (Record{std::u16string(1, static_cast<char16_t>(u'1' + r)), r == 1 ? u"two" : r == 2 ? u"three" : u"one"}));
    }
    ASSERT_EQ(db.Move(0), 0);
    EXPECT_EQ(std::u16string(db.GetValueText(1)), u"one");

    // Starts from a non-null pointer and a length other than zero. A CSV source has no binary
    // values and answers -1 even though a record is current.
    void* block = reinterpret_cast<void*>(1);
    int length = 5;
    EXPECT_EQ(db.GetValueBinary(0, &block, &length), -1);

    // The first argument is the index where the search begins: from 0 the name is found at 1, from
    // 2 it is already passed. The comparison distinguishes upper and lower case.
    EXPECT_EQ(db.SearchField(0, u"name"), 1);
    EXPECT_EQ(db.SearchField(2, u"name"), -1);
    EXPECT_EQ(db.SearchField(0, u"Name"), -1);
    // Naming a field behind the last one extends the list: indexes 2 to 4 are filled with empty
    // names and the count becomes six, so index 6 is the first that gives null.
    EXPECT_EQ(db.SetFieldName(5, u"six"), 0);
    EXPECT_EQ(Names(db), (Record{u"id", u"name", u"", u"", u"", u"six"}));
    EXPECT_EQ(db.SetFieldName(0, u"ID"), 0);
    EXPECT_EQ(std::u16string(db.GetFieldName(0)), u"ID");
    EXPECT_EQ(db.GetFieldName(6), nullptr);

    // Closing drops the names, including those set by hand, and the position.
    EXPECT_EQ(db.Close(), 0);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_EQ(db.GetFieldCount(), 0);
    EXPECT_EQ(db.GetCurrentRecord(), -2);
}

TEST(DataSourceCsv, SkipEofMarkAndSettings) {
    TempDir dir;
    std::string path = dir.file("s.csv");
    // The literals are split after \x1A because a hex escape takes as many hex digits as follow:
    // in one literal the letter a would become part of the number.
    WriteBytes(path, Utf16Le(u"\x1A" u"a;b\r\n\x1A" u" 1; 2\r\n\x1A"));
    CRQcDB db;
    *db.GetCsvInfo() = {u';', u'"', 1};
    db.SetSkipEofMark(1);
    ASSERT_EQ(db.OpenCsv(path.c_str()), 0);
    EXPECT_EQ(Names(db), (Record{u"a", u"b"}));
    // The mark at the start of a line is dropped, and the one at the end of the text makes no
    // record of its own. The blanks before 1 and 2 go because the third setting, trim, is 1.
    ASSERT_EQ(db.GetRecordCount(), 1);
    ASSERT_EQ(db.MoveFirst(), 0);
    EXPECT_EQ(CurrentValues(db), (Record{u"1", u"2"}));
    // Without the flag the marks are characters of the fields.
    db.SetSkipEofMark(0);
    ASSERT_EQ(db.OpenCsv(path.c_str()), 0);
    EXPECT_EQ(Names(db), (Record{u"\x1A" u"a", u"b"}));
    // Now the lone mark after the last line break is a record with one value, so there are two
    // records behind the line of names.
    EXPECT_EQ(db.GetRecordCount(), 2);
}

TEST(DataSourceCsv, TextInMemoryAndPackages) {
    std::string bytes = "\xFE\xFF";
    for (char16_t c : std::u16string(u"名,値\r\nあ,1\r\n")) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    CRQcDB db;
    ASSERT_EQ(db.OpenCsvBytes(bytes.data(), static_cast<int>(bytes.size())), 0);
    EXPECT_EQ(Names(db), (Record{u"名", u"値"}));
    ASSERT_EQ(db.MoveFirst(), 0);
    EXPECT_EQ(CurrentValues(db), (Record{u"あ", u"1"}));
    // An empty text is a valid source with no records and replaces the one open before. A null
    // pointer with a length is refused instead, and the source is closed afterwards even though it
    // was open.
    ASSERT_EQ(db.OpenCsvBytes("", 0), 0);
    EXPECT_EQ(db.GetRecordCount(), 0);
    EXPECT_EQ(db.OpenCsvBytes(nullptr, 3), -1);
    EXPECT_EQ(db.IsOpen(), 0);
}

// ---------------------------------------------------------------------------
// A database holder standing in for a recordset.
//
// Field j of record r: type by j % 4 (text, byte array, object, integer).
// Binary fields hold ((r * 131 + j * 17 + k * 7) & 0xFF) for k below
// (r * 7 + j * 3) % 50 bytes, except that every record r % 6 == 5 and
// every empty array have no bytes to give (their text stays).

constexpr int kVtArrayOfBytes = 0x2011;

// Depends on the field alone, so a column keeps its type in all records. FakeHolder offers bytes
// for the second and third kind and answers 1 for the other two.
int FieldType(int j) {
    switch (j % 4) {
    case 0: return 8;
    case 1: return kVtArrayOfBytes;
    case 2: return 9;
    default: return 3;
    }
}

// The Python reader computes the same texts in text_value, so a change here must be made there
// too. Examples: record 7, field 0 gives kTexts[2] plus "#7", that is "東京 都#7"; record 7, field 3
// gives "7003". The texts hold what CSV has to quote: a comma, quotes and a line break.
std::u16string TextValue(int r, int j) {
    static const char16_t* const kTexts[] = {u"a,b", u"say \"hi\"", u"東京 都", u"", u"line1\r\nline2"};
    switch (j % 4) {
    case 0: return kTexts[r % 5] + std::u16string(u"#") + static_cast<char16_t>(u'0' + r % 10);
    case 3: {
        std::string n = std::to_string(r * 1000 + j);
        return std::u16string(n.begin(), n.end());
    }
    default: return u"ﾊﾞｲﾅﾘ";
    }
}

// Record 2, field 1 has (14 + 3) % 50 = 17 bytes. The remainder can be 0 as well: record 21, field
// 1 gives 150 % 50 = 0 and so has no block although 21 % 6 is 3. The Python reader repeats this
// formula.
int BinaryLength(int r, int j) { return r % 6 == 5 ? 0 : (r * 7 + j * 3) % 50; }

// Computes its answers from the record and field numbers instead of storing data, so a test can
// work out the expected value of any cell on its own. A move to m_failMoveAt fails as a lost
// database row would; the default -1 matches no valid record.
class FakeHolder : public RQcDbHolder {
public:
    FakeHolder(int records, int fields, int failMoveAt = -1, int* closes = nullptr)
        : m_count(records), m_fields(fields), m_failMoveAt(failMoveAt), m_closes(closes) {}
    // The count of -1 makes later moves fail, and the counter lets a test see that the source
    // closed its holder, even after the holder itself is destroyed.
    void Close() override {
        m_count = -1;
        if (m_closes) ++*m_closes;
    }
    int GetRecordCount() const override { return m_count; }
    int Move(int i) override {
        // A refused move leaves m_current as it was, so the holder itself still stands on the old
        // record; dropping the current record is up to CRQcDB.
        if (i == m_failMoveAt || i < 0 || i >= m_count) return -1;
        m_current = i;
        return 0;
    }
    // The list may be null when just the number of fields is wanted; the return value is the same
    // either way.
    int GetFields(CRQcSTR* names) override {
        if (names) {
            names->Init(0);
            for (int j = 0; j < m_fields; ++j) {
                std::string n = "col" + std::to_string(j);
                names->Add(std::u16string(n.begin(), n.end()).c_str());
            }
        }
        return m_fields;
    }
    int GetValues(CRQcSTR* values, CRQcVAR* types) override {
        // The lists are emptied first because the source may pass the same ones for record after
        // record. Values and types are then added in step, so index j means the same field in
        // both.
        values->Init(0);
        if (types) types->Init(0);
        for (int j = 0; j < m_fields; ++j) {
            values->Add(TextValue(m_current, j).c_str());
            if (types) {
                std::int32_t t = FieldType(j);
                // Add returns the storage of the new element, and the 32-bit type code is copied
                // to its start.
                std::memcpy(types->Add(), &t, sizeof t);
            }
        }
        return 0;
    }
    // Three answers: -1 for unusable arguments, 1 for a field without bytes, 0 with a block. The
    // block comes from malloc and belongs to the caller, who must release it with free. For 1 the
    // two outputs are left untouched.
    int GetValueBinary(int j, void** block, int* length) override {
        if (!block || !length || j < 0 || j >= m_fields) return -1;
        int n = BinaryLength(m_current, j);
        if (FieldType(j) == 8 || FieldType(j) == 3 || n == 0) return 1;
        unsigned char* b = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
        for (int k = 0; k < n; ++k) b[k] = static_cast<unsigned char>((m_current * 131 + j * 17 + k * 7) & 0xFF);
        *block = b;
        *length = n;
        return 0;
    }
    const std::string& GetErrorText() const override { return m_error; }

private:
    int m_count;
    int m_fields;
    int m_failMoveAt;
    // Not owned: the counter must outlive the holder. It may be null, and then closes are not
    // counted.
    int* m_closes;
    int m_current = 0;
    std::string m_error;
};

// Walks the cells in row order and keeps pos, the offset where the next block must start. A block
// is a 4-byte little-endian length and then its bytes. In record 0 field 1 has 3 bytes at offset
// 0, so field 2 must refer to offset 7; its 6 bytes put the block of field 5 at 17. The final
// comparison of pos with the file's size shows that there are no gaps and nothing behind the last
// block. Without a side file the binary cells must hold their text.
const char* const kWorkFileReader = R"PY(
import csv, hashlib, io, struct, sys
csv_path, side_path, records, fields, flag = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
PREFIX = '#QvrBiNaRy_OfFsEt='
raw = open(csv_path, 'rb').read()
assert raw[:2] == b'\xff\xfe', 'byte-order mark'
text = raw[2:].decode('utf-16-le')
assert text.endswith('\r\n'), 'records end with CR LF'
rows = list(csv.reader(io.StringIO(text, newline='')))
side = open(side_path, 'rb').read() if side_path != '-' else None
if flag:
    assert rows[0] == ['col%d' % j for j in range(fields)], rows[0]
    rows = rows[1:]
assert len(rows) == records, (len(rows), records)
texts = ['a,b', 'say "hi"', '東京 都', '', 'line1\nline2']
def text_value(r, j):
    if j % 4 == 0: return texts[r % 5] + '#' + str(r % 10)
    if j % 4 == 3: return str(r * 1000 + j)
    return 'ﾊﾞｲﾅﾘ'
pos = 0
for r, row in enumerate(rows):
    assert len(row) == fields, (r, row)
    for j, cell in enumerate(row):
        n = 0 if r % 6 == 5 else (r * 7 + j * 3) % 50
        if side is not None and j % 4 in (1, 2) and n > 0:
            assert cell == PREFIX + str(pos), (r, j, cell, pos)
            (length,) = struct.unpack_from('<I', side, pos)
            block = side[pos + 4:pos + 4 + length]
            want = bytes((r * 131 + j * 17 + k * 7) & 0xFF for k in range(n))
            assert length == n and hashlib.sha256(block).digest() == hashlib.sha256(want).digest(), (r, j)
            pos += 4 + length
        else:
            assert cell == text_value(r, j), (r, j, cell)
if side is not None:
    assert pos == len(side), 'side file holds exactly the blocks'
print('OK')
)PY";

// Runs with and without a line of names, and with and without a side file. Seven fields cover the
// four field types and give several binary cells in one record, so the running offset is checked
// within a record and across records. The Python side expects a bare LF inside a value where
// TextValue has CR LF: that is the form in which Save writes line breaks within a cell.
TEST(WorkFilePair, DatabaseSnapshotReadByAnIndependentReader) {
    TempDir dir;
    for (int flag : {1, 0}) {
        for (bool withSide : {true, false}) {
            SCOPED_TRACE(std::to_string(flag) + (withSide ? " side" : " no side"));
            CRQcDB db;
            db.SetFieldFlg(flag);
            ASSERT_EQ(db.OpenHolder(CRQcDB::kAdo, std::make_unique<FakeHolder>(60, 7)), 0);
            EXPECT_EQ(db.IsOpen(), CRQcDB::kAdo);
            EXPECT_EQ(db.GetRecordCount(), 60);
            EXPECT_EQ(db.GetFieldCount(), 7);
            std::string csv = dir.file("w.csv"), side = dir.file("w.bin");
            // The directory is shared by the four passes. A side file left by an earlier pass
            // would make the existence check below say nothing about this Save.
            fs::remove(side);
            ASSERT_EQ(db.Save(csv.c_str(), withSide ? side.c_str() : ""), 0);
            EXPECT_EQ(fs::exists(side), withSide);
            std::string output;
            // The dash tells the script that there is no side file; an empty argument would vanish
            // when the shell splits the command.
            std::string args = csv + " " + (withSide ? side : std::string("-")) + " 60 7 " + std::to_string(flag);
            EXPECT_EQ(RunPython(dir, kWorkFileReader, args, &output), 0) << output;
            EXPECT_EQ(output, "OK\n");
        }
    }
}

TEST(WorkFilePair, ReopenedWorkFileGivesTheValuesBack) {
    // The last record is then 12, which has (84 + 3) % 50 = 37 bytes in field 1. The checks after
    // Save need a last record with a block.
    constexpr int kRecords = 13;
    TempDir dir;
    CRQcDB db;
    ASSERT_EQ(db.OpenHolder(CRQcDB::kAdo, std::make_unique<FakeHolder>(kRecords, 5)), 0);
    std::string csv = dir.file("w.csv"), side = dir.file("w.bin");
    ASSERT_EQ(db.Save(csv.c_str(), side.c_str()), 0);
    // The last record had a block written; the source's own values stay.
    ASSERT_GT(BinaryLength(kRecords - 1, 1), 0);
    // Save moves through the records itself and leaves the last one current, so a caller that
    // needs its former position has to move back.
    EXPECT_EQ(db.GetCurrentRecord(), kRecords - 1);
    // The reference text with the offset goes into the file alone; the source still shows the text
    // the holder gave.
    EXPECT_EQ(std::u16string(db.GetValueText(1)), u"ﾊﾞｲﾅﾘ");

    CRQcDB work;
    ASSERT_EQ(work.OpenCsv(csv.c_str()), 0);
    ASSERT_EQ(work.GetRecordCount(), kRecords);
    CRQcFPB sideStream;
    std::u16string sidePath(side.begin(), side.end());
    // This Open reports success with 1, unlike OpenCsv, which reports it with 0.
    ASSERT_EQ(sideStream.Open(sidePath.c_str(), 0), 1);
    for (int r = 0; r < kRecords; ++r) {
        ASSERT_EQ(work.Move(r), 0);
        for (int j = 0; j < 5; ++j) {
            void* block = nullptr;
            int length = 0;
            // The result says what the cell is: 1 for a reference whose block has been read, 0 for
            // ordinary text, which the caller then uses as it stands.
            int got = RQcReadWorkFileBinary(sideStream, work.GetValueText(j), &block, &length);
            if ((j == 1 || j == 2) && BinaryLength(r, j) > 0) {
                ASSERT_EQ(got, 1) << r << "," << j;
                ASSERT_EQ(length, BinaryLength(r, j));
                for (int k = 0; k < length; ++k)
                    ASSERT_EQ(static_cast<unsigned char*>(block)[k], (r * 131 + j * 17 + k * 7) & 0xFF);
                // The block belongs to the caller after a result of 1.
                std::free(block);
            } else {
                ASSERT_EQ(got, 0);
                // Line breaks come back too: Save wrote the one in "line1\r\nline2" as a bare LF
                // inside quotes, and the CSV reader turns it into CR LF again.
                EXPECT_EQ(std::u16string(work.GetValueText(j)), TextValue(r, j)) << r << "," << j;
            }
        }
    }
}

TEST(WorkFilePair, SaveFailures) {
    TempDir dir;
    std::string csv = dir.file("w.csv"), side = dir.file("w.bin");
    {
        // A record that cannot be read fails the snapshot.
        CRQcDB db;
        // Record 4 of 10 cannot be reached, so the failure comes after some records have already
        // been read. Save must report it and not present the shorter file as complete.
        ASSERT_EQ(db.OpenHolder(CRQcDB::kAdo, std::make_unique<FakeHolder>(10, 3, 4)), 0);
        EXPECT_EQ(db.Save(csv.c_str(), side.c_str()), -1);
    }
    // On Linux, writes to this device fail for lack of space while opening it succeeds, which
    // tests errors that show up after the open. Systems without it skip the block.
    if (fs::exists("/dev/full")) {
        // Writes that fail: the side file, then the CSV file.
        CRQcDB db;
        ASSERT_EQ(db.OpenHolder(CRQcDB::kAdo, std::make_unique<FakeHolder>(2000, 3)), 0);
        EXPECT_EQ(db.Save(csv.c_str(), "/dev/full"), -1);
        EXPECT_EQ(db.Save("/dev/full", nullptr), -1);
        // The same source can be saved after two failed attempts, so a failure does not close it
        // or spoil its records.
        EXPECT_EQ(db.Save(csv.c_str(), nullptr), 0);
    }
    {
        CRQcDB db;
        ASSERT_EQ(db.OpenHolder(CRQcDB::kAdo, std::make_unique<FakeHolder>(3, 3)), 0);
        EXPECT_EQ(db.Save(dir.file("no/such/dir.csv").c_str(), nullptr), -1);
        // The CSV path is usable here; a side file that cannot be created is enough to fail the
        // whole snapshot.
        EXPECT_EQ(db.Save(csv.c_str(), dir.file("no/such/dir.bin").c_str()), -1);
    }
}

// A CSV source has no binary values, so a cell that happens to look like a reference is copied as
// text. The side file that was asked for is still created, with no bytes in it.
TEST(WorkFilePair, CsvSourceSnapshotHasNoBinaryCells) {
    TempDir dir;
    std::string src = dir.file("s.csv");
    WriteBytes(src, "id,v\r\n1,\"a b\"\r\n2,#QvrBiNaRy_OfFsEt=0\r\n");  // CP932 (ASCII) text
    CRQcDB db;
    ASSERT_EQ(db.OpenCsv(src.c_str()), 0);
    std::string csv = dir.file("w.csv"), side = dir.file("w.bin");
    ASSERT_EQ(db.Save(csv.c_str(), side.c_str()), 0);
    std::ifstream in(csv, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The snapshot is UTF-16LE with its mark although the source was a single-byte text. The value
    // with a blank is quoted in the output and the others are not.
    EXPECT_EQ(bytes, Utf16Le(u"id,v\r\n1,\"a b\"\r\n2,#QvrBiNaRy_OfFsEt=0\r\n"));
    EXPECT_EQ(fs::file_size(side), 0u);
}

TEST(WorkFilePair, BinaryCellsOutsideTheSideFileAreRefused) {
    TempDir dir;
    std::string side = dir.file("side.bin");
    // Blocks "abc" at 0 and "de" at 7, then a length field claiming 100
    // bytes at 13 with only 2 behind it, then a zero length at 19.
    WriteBytes(side, std::string("\x03\0\0\0abc\x02\0\0\0de\x64\0\0\0xy\0\0\0\0", 23));
    CRQcFPB stream;
    std::u16string path(side.begin(), side.end());
    ASSERT_EQ(stream.Open(path.c_str(), 0), 1);
    struct Case {
        const char16_t* cell;
        // 1 is a block that was read, 0 a cell that is no reference (null and empty included), -1
        // a cell that has the prefix but no usable offset or block.
        int result;
        const char* bytes;
    };
    // The prefix must match exactly, including its case and the equals sign; without it a cell is
    // ordinary text. Once it matches, the rest must be digits alone, so a trailing blank, a sign
    // or a missing number is an error and not text. At 21 two of the four length bytes are left.
    const Case cases[] = {
        {u"#QvrBiNaRy_OfFsEt=0", 1, "abc"},
        {u"#QvrBiNaRy_OfFsEt=7", 1, "de"},
        {u"#QvrBiNaRy_OfFsEt=13", -1, nullptr},         // length beyond the end
        {u"#QvrBiNaRy_OfFsEt=19", -1, nullptr},         // zero length
        {u"#QvrBiNaRy_OfFsEt=21", -1, nullptr},         // length field cut off
        {u"#QvrBiNaRy_OfFsEt=23", -1, nullptr},         // at the end
        {u"#QvrBiNaRy_OfFsEt=4294967295", -1, nullptr},
        {u"#QvrBiNaRy_OfFsEt=4294967296", -1, nullptr},  // no 32-bit offset
        {u"#QvrBiNaRy_OfFsEt=", -1, nullptr},
        {u"#QvrBiNaRy_OfFsEt=7 ", -1, nullptr},
        {u"#QvrBiNaRy_OfFsEt=-1", -1, nullptr},
        {u"#QvrBiNaRy_OfFsEt", 0, nullptr},
        {u"#qvrbinary_offset=0", 0, nullptr},
        {u"picture.bmp", 0, nullptr},
        {u"", 0, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Starts out non-null so that the check for -1 below proves that the function sets the
        // pointer to null. A caller may then pass it to free after a failure.
        void* block = reinterpret_cast<void*>(1);
        int length = 7;
        int r = RQcReadWorkFileBinary(stream, c.cell, &block, &length);
        EXPECT_EQ(r, c.result) << (c.cell ? std::string(c.cell, c.cell + std::char_traits<char16_t>::length(c.cell)) : "null");
        if (r == 1) {
            EXPECT_EQ(std::string(static_cast<char*>(block), static_cast<std::size_t>(length)), c.bytes);
            std::free(block);
        } else if (r == -1) {
            EXPECT_EQ(block, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Database sources through a holder.

TEST(DataSourceHolder, NamesMovesAndFailures) {
    int closes = 0;
    CRQcDB db;
    db.SetFieldFlg(0);
    // Six records, three fields, a failure at record 3, and a counter that outlives the holder.
    ASSERT_EQ(db.OpenHolder(CRQcDB::kOracle, std::make_unique<FakeHolder>(6, 3, 3, &closes)), 0);
    EXPECT_EQ(Names(db), (Record{u"フィールド1", u"フィールド2", u"フィールド3"}));
    EXPECT_EQ(db.GetRecordCount(), 6);
    void* block = nullptr;
    int length = 0;
    EXPECT_EQ(db.GetValueBinary(1, &block, &length), -1);  // no record current yet
    ASSERT_EQ(db.Move(2), 0);
    EXPECT_EQ(CurrentValues(db), (Record{TextValue(2, 0), u"ﾊﾞｲﾅﾘ", u"ﾊﾞｲﾅﾘ"}));
    ASSERT_EQ(db.GetValueBinary(1, &block, &length), 0);
    // (2 * 7 + 1 * 3) % 50 = 17 bytes.
    EXPECT_EQ(length, BinaryLength(2, 1));
    std::free(block);
    EXPECT_EQ(db.GetValueBinary(0, &block, &length), 1);  // the holder's own answer
    // A failed move leaves no record current: moving back to the record
    // before it reads it again instead of answering with empty values.
    EXPECT_EQ(db.Move(3), -1);
    EXPECT_EQ(db.GetCurrentRecord(), -2);
    EXPECT_EQ(db.GetValueText(0), nullptr);
    EXPECT_EQ(db.MoveNext(), -1);
    // The holder still stands on record 2, but the source has dropped its values, so this move has
    // to read them again; the text checked next proves it.
    ASSERT_EQ(db.Move(2), 0);
    EXPECT_EQ(std::u16string(db.GetValueText(0)), TextValue(2, 0));
    EXPECT_EQ(db.Close(), 0);
    EXPECT_EQ(closes, 1);
    // The CSV kind is refused for a holder. The holder was handed over by then, so it is closed
    // even though the open failed: the counter goes from 1 to 2.
    EXPECT_EQ(db.OpenHolder(CRQcDB::kCsv, std::make_unique<FakeHolder>(1, 1, -1, &closes)), -1);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(db.OpenHolder(CRQcDB::kAdo, nullptr), -1);
    EXPECT_EQ(db.IsOpen(), 0);
}

// Needs no database: the names do not exist, so the opens must fail with or without a driver
// installed. The text is checked for being present, not for its wording, which can differ from
// system to system.
TEST(DataSourceHolder, DatabaseOpensOfMissingSourcesFailAndSayWhy) {
    CRQcDB db;
    std::string error = "unchanged";
    // The preset text shows that the message is really written and not just left over from before.
    EXPECT_EQ(db.OpenTable(u"DSN=qvr_no_such_source", u"t", &error), -1);
    EXPECT_NE(error, "unchanged");
    EXPECT_FALSE(error.empty());
    // The error argument is optional; null means that the caller does not want the reason.
    EXPECT_EQ(db.OpenCommand(u"DSN=qvr_no_such_source", u"select 1", nullptr), -1);
    error.clear();
    EXPECT_EQ(db.OpenOra8i(u"qvr_no_such_source", u"scott", u"Secret-Word-42", u"t", &error), -1);
    // Error texts may end up in logs or on screen, so the password given to the open must not be
    // repeated in them.
    EXPECT_EQ(error.find("Secret-Word-42"), std::string::npos) << error;
    EXPECT_EQ(db.IsOpen(), 0);
}

}  // namespace
