// The web control's delimited-text reader: its own rules as a table, and
// generated and csv-spectrum texts compared with Python's csv module
// (skipinitialspace=True). Documented differences from Python's reader,
// kept out of the comparison or evened out in it:
// - a record end inside a quoted field is stored as CR LF (Python keeps
//   it as it stands), so CR LF is read as LF on both sides;
// - CR is dropped everywhere (Python ends a record at a lone CR): the
//   generated texts hold none outside CR LF line ends;
// - a line of blanks is a record without fields (Python: one empty field);
// - text after a closing quotation mark reopens the quoted field (Python
//   goes on unquoted): the generated texts hold none.
#include "webcontrol/text_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "support/command_output.h"
#include "support/temp_dir.h"
#include "webcontrol/stream.h"

namespace {

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

using Record = std::vector<std::u16string>;
using Records = std::vector<Record>;

Records ReadAll(QvrfpTextReader& reader)
{
    Records out;
    QvrfpFieldList f;
    while (reader.GetRecord(f)) {
        Record r;
        for (int i = 0; i < f.Count(); ++i)
            r.push_back(f.Get(i));
        out.push_back(r);
    }
    return out;
}

Records ReadText(const std::u16string& text, char16_t sep = u',', char16_t recordEnd2 = 0)
{
    QvrfpTextReader reader;
    reader.separator = sep;
    reader.recordEnd2 = recordEnd2;
    EXPECT_EQ(reader.OpenString(text.c_str(), text.size()), 1);
    return ReadAll(reader);
}

TEST(QvrfpTextReader, RulesOfTheReader)
{
    struct Case {
        const char16_t* text;
        Records expected;
    } cases[] = {
        {u"a, b,,c", {{u"a", u"b", u"", u"c"}}},
        {u"\"x\"\"y\"\"z\"", {{u"x\"y\"z"}}},
        {u"a,", {{u"a", u""}}},
        {u"a,\nb", {{u"a", u""}, {u"b"}}},
        {u"\n  \nx", {{}, {}, {u"x"}}},
        {u"a \t, \"b\" ,c", {{u"a \t", u"b\" ,c"}}},  // text after the closing mark reopens the field
        {u"\"ab\"cd,e\n", {{u"ab\"cd,e\r\n"}}},
        {u"\"line\none\",2\r\nnext", {{u"line\r\none", u"2"}, {u"next"}}},
        {u"a\rb,\r c\r\n", {{u"ab", u" c"}}},  // blanks, then one CR, are skipped
        {u"a\"b,c\"", {{u"a\"b", u"c\""}}},
        {u"\"open", {{u"open"}}},
        {u",", {{u"", u""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadText(c.text), c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));

    // A blank separator turns trimming off; a second record end ends
    // records too.
    EXPECT_EQ(ReadText(u"a  b", u' '), (Records{{u"a", u"", u"b"}}));
    EXPECT_EQ(ReadText(u"a;b,c", u',', u';'), (Records{{u"a"}, {u"b", u"c"}}));

    // A field keeps at most 9999 characters.
    const Records longField = ReadText(std::u16string(10005, u'x') + u",y");
    ASSERT_EQ(longField.size(), 1u);
    EXPECT_EQ(longField[0][0].size(), QvrfpTextReader::kMaxField);
    EXPECT_EQ(longField[0][1], u"y");

    QvrfpTextReader closed;
    QvrfpFieldList f;
    EXPECT_EQ(closed.GetRecord(f), 0);
    EXPECT_EQ(closed.OpenString(nullptr), 0);
}

TEST(QvrfpTextReader, SplitFieldsReadsTheFirstRecordOnly)
{
    QvrfpFieldList f;
    EXPECT_EQ(SplitFields(f, u"'a,b',c\nd", u',', u'\''), 1);
    ASSERT_EQ(f.Count(), 2);
    EXPECT_EQ(std::u16string(f.Get(0)), u"a,b");
    EXPECT_EQ(std::u16string(f.Get(5)), u"");
    EXPECT_EQ(SplitFields(f, nullptr), 1);
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(SplitFields(f, u""), 1);
    EXPECT_EQ(f.Count(), 0);
}

// ---- against Python's csv

// One line per record: the field count, then each field as the hex of its
// UTF-8 ("-" for an empty field); CR LF counts as LF.
std::string Canonical(const Records& records)
{
    std::string out;
    for (const Record& r : records) {
        out += std::to_string(r.size());
        for (std::u16string f : r) {
            for (std::size_t at; (at = f.find(u"\r\n")) != std::u16string::npos;)
                f.erase(at, 1);
            const std::string utf8 = qvr::utf16ToUtf8(f);
            static const char* digits = "0123456789abcdef";
            std::string hex;
            for (unsigned char c : utf8)
                hex += std::string{digits[c >> 4], digits[c & 15]};
            out += " " + (hex.empty() ? std::string("-") : hex);
        }
        out += "\n";
    }
    return out;
}

const char* const kPythonCsv = R"PY(
import csv, io, sys
for path in sys.argv[1:]:
    text = open(path, encoding='utf-8', newline='').read()
    for rec in csv.reader(io.StringIO(text, newline=''), skipinitialspace=True):
        line = str(len(rec))
        for f in rec:
            f = f.replace('\r\n', '\n')
            line += ' ' + (f.encode('utf-8').hex() or '-')
        print(line)
    print('END')
)PY";

// Python's records of each text, in canonical form.
std::vector<std::string> PythonRecords(const std::vector<std::u16string>& texts)
{
    qvr::testsupport::TempDir dir("qvrfp_csv_");
    const std::string script = dir.file("oracle.py", kPythonCsv);
    std::string args;
    for (std::size_t i = 0; i < texts.size(); ++i)
        args += " '" + dir.file("t" + std::to_string(i) + ".csv", qvr::utf16ToUtf8(texts[i])) + "'";
    int status = -1;
    const std::string out = qvr::testsupport::commandOutput(std::string(QVR_PYTHON) + " '" + script + "'" + args, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> docs(1);
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = out.substr(at, nl - at);
        if (line == "END")
            docs.emplace_back();
        else
            docs.back() += line + "\n";
    }
    docs.pop_back();
    return docs;
}

// A text of whole records: fields quoted (marks doubled) or plain (no
// separator, line end or leading mark), blanks before fields, LF or CR LF
// line ends, and the last line end sometimes left out.
std::u16string GeneratedText(std::mt19937& rng)
{
    const std::u16string alphabet = u"ab ,\"\n日é";
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::u16string text;
    const int records = 1 + pick(6);
    for (int r = 0; r < records; ++r) {
        const int fields = 1 + pick(5);
        for (int f = 0; f < fields; ++f) {
            if (f > 0)
                text += u',';
            text.append(static_cast<std::size_t>(pick(3) == 0 ? pick(3) : 0), u' ');
            std::u16string value;
            for (int n = pick(7); n > 0; --n)
                value += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
            const bool plainOk = value.find_first_of(u",\n") == std::u16string::npos &&
                                 value.find_first_not_of(u' ') != std::u16string::npos &&
                                 value[value.find_first_not_of(u' ')] != u'"';
            if (plainOk && pick(2) == 0) {
                text += value;
            } else {
                text += u'"';
                for (char16_t c : value)
                    text += c == u'"' ? std::u16string(u"\"\"") : std::u16string(1, c);
                text += u'"';
            }
        }
        if (r + 1 < records || pick(2) == 0)
            text += pick(2) == 0 ? u"\n" : u"\r\n";
    }
    return text;
}

TEST(QvrfpTextReader, GeneratedTextsReadAsPythonsCsvReadsThem)
{
    std::mt19937 rng(39);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back(GeneratedText(rng));
    const std::vector<std::string> python = PythonRecords(texts);
    ASSERT_EQ(python.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(Canonical(ReadText(texts[i])), python[i]) << qvr::utf16ToUtf8(texts[i]);
}

// The csv-spectrum cases (comma in quotes, empty fields, escaped quotes,
// JSON in a field, line ends inside quotes with LF and CR LF, UTF-8).
TEST(QvrfpTextReader, CsvSpectrumCasesReadAsPythonsCsvReadsThem)
{
    const std::vector<std::u16string> texts = {
        u"first,last,address,city,zip\nJohn,Doe,120 any st.,\"Anytown, WW\",08123\n",
        u"a,b,c\n1,\"\",\"\"\n2,3,4\n",
        u"a,b,c\r\n1,\"\",\"\"\r\n2,3,4\r\n",
        u"a,b\n1,\"ha \"\"ha\"\" ha\"\n3,4\n",
        u"key,val\n1,\"{\"\"type\"\": \"\"Point\"\", \"\"coordinates\"\": [102.0, 0.5]}\"\n",
        u"a,b,c\n1,2,3\n\"Once upon \na time\",5,6\n7,8,9\n",
        u"a,b,c\r\n1,2,3\r\n\"Once upon \r\na time\",5,6\r\n7,8,9\r\n",
        u"a,b\n1,\"ha \n\"\"ha\"\" \nha\"\n3,4\n",
        u"a,b,c\n1,2,3\n",
        u"a,b,c\r\n1,2,3\r\n",
        u"a,b,c\n1,2,3\n4,5,ʤ\n",
    };
    const std::vector<std::string> python = PythonRecords(texts);
    ASSERT_EQ(python.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(Canonical(ReadText(texts[i])), python[i]) << qvr::utf16ToUtf8(texts[i]);
}

// ---- character modes of a byte stream

// The bytes of text in a Python codec.
std::string Encoded(const std::u16string& text, const char* codec)
{
    qvr::testsupport::TempDir dir("qvrfp_codec_");
    const std::string in = dir.file("text", qvr::utf16ToUtf8(text));
    int status = -1;
    const std::string out = qvr::testsupport::commandOutput(
        std::string(QVR_PYTHON) + " -c \"import sys; sys.stdout.buffer.write(open(sys.argv[1], encoding='utf-8', "
                                  "newline='').read().encode('" + codec + "'))\" '" + in + "'",
        &status);
    EXPECT_EQ(status, 0) << codec;
    return out;
}

Records ReadBytes(const std::string& bytes, int mode)
{
    QvrfpStream in;
    EXPECT_EQ(in.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())), 1);
    QvrfpTextReader reader;
    EXPECT_EQ(reader.Attach(&in, mode), 1);
    return ReadAll(reader);
}

TEST(QvrfpTextReader, CharacterModesDecodeAsPythonsCodecs)
{
    const std::u16string text = u"日本語,ｶﾀｶﾅ\n\"印刷\",abc~\n";
    const Records expected = ReadText(text);
    struct Mode {
        int mode;
        const char* codec;
    } modes[] = {
        {QvrfpTextReader::kCodePage, "cp932"},
        {QvrfpTextReader::kEucJp, "euc_jp"},
        {QvrfpTextReader::kUtf8, "utf-8"},
        {QvrfpTextReader::kUtf16Le, "utf-16-le"},
    };
    for (const Mode& m : modes)
        EXPECT_EQ(ReadBytes(Encoded(text, m.codec), m.mode), expected) << m.codec;
    EXPECT_EQ(ReadBytes("a\xE9,b", QvrfpTextReader::kBytes), (Records{{u"a\u00E9", u"b"}}));

    // Bytes that make no character read as one blank each.
    struct Bad {
        const char* bytes;
        int mode;
        const char16_t* field;
    } bad[] = {
        {"-\xF0\x9F\x98\x80x", QvrfpTextReader::kUtf8, u"-    x"},  // four-byte sequence
        {"-\xE3\x81x", QvrfpTextReader::kUtf8, u"- x"},             // cut short
        {"-\xED\xA0\x80", QvrfpTextReader::kUtf8, u"-   "},         // a surrogate
        {"-\x8F\xA1x", QvrfpTextReader::kEucJp, u"-  x"},           // three-byte code
        {"-\x8E" "ax", QvrfpTextReader::kEucJp, u"- ax"},           // no katakana after 0x8E
        {"a\x82", QvrfpTextReader::kCodePage, u"a\u30FB"},          // a lead byte at the end
    };
    for (const Bad& b : bad)
        EXPECT_EQ(ReadBytes(b.bytes, b.mode), (Records{{b.field}})) << b.bytes;

    QvrfpStream in;
    QvrfpTextReader reader;
    EXPECT_EQ(reader.Attach(&in, 5), 0);
    EXPECT_EQ(reader.Attach(nullptr, 0), 0);
}

}  // namespace
