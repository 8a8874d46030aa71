// Code-page conversions, checked against Python's codecs: Python's "cp932"
// for the decoding of every one- and two-byte sequence and the encoding of
// every UTF-16 unit, Python's "utf-8" for random valid and invalid text.
#include "platform/text/codepage.h"
#include "platform/text/codepage_tables.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

// Conversions iconv opened in this process: this program stands in for
// iconv_open ahead of the C library and counts the calls.
namespace {
// Constant-initialised, so a call that arrives while other static objects are still being
// constructed is counted too.
std::atomic<int> g_iconvOpens{0};
}  // namespace

// C linkage gives this function the plain symbol name that callers of the C library's function
// link against. It must stay outside the namespaces' C++ linkage to take their place. The handle
// is passed through untouched, so conversions behave as usual.
extern "C" void* iconv_open(const char* to, const char* from)
{
    using Open = void* (*)(const char*, const char*);
    // RTLD_NEXT finds the next definition after this program in the search order. An ordinary
    // lookup would find this very function, and the call below would recurse. The static makes the
    // lookup happen once.
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
    // Counted before the call is made, so an attempt that iconv refuses counts as well; the
    // NO-SUCH-PAGE case further down depends on that.
    ++g_iconvOpens;
    return real(to, from);
}

namespace qvr {
namespace {

namespace fs = std::filesystem;

// Binary formats shared with the C++ side, all little-endian. decode.bin holds 5-byte rows of
// length, first byte, second byte (0 for a single) and unit: 82 A0 for U+3042 is 02 82 A0 42 30.
// encode.bin holds 65536 rows of unit, length and two padded bytes: 42 30 02 82 A0. The utf8 mode
// reads and writes blobs prefixed with a 32-bit length, and writes two blobs per UTF-16 text:
// first with '?' for lone surrogates, then with EF BF BD.
const char kOracle[] = R"PY(
import codecs, struct, sys

def cp932(folder):
    dec = bytearray()
    singles = set()
    for b in range(256):
        try:
            s = bytes([b]).decode('cp932')
        except UnicodeDecodeError:
            continue
        assert len(s) == 1
        singles.add(b)
        dec += struct.pack('<BBBH', 1, b, 0, ord(s))
    for b in range(256):
        if b in singles:
            continue
        for t in range(256):
            try:
                s = bytes([b, t]).decode('cp932')
            except UnicodeDecodeError:
                continue
            assert len(s) == 1 and ord(s) < 0x10000
            dec += struct.pack('<BBBH', 2, b, t, ord(s))
    open(folder + '/decode.bin', 'wb').write(dec)
    enc = bytearray()
    for u in range(0x10000):
        try:
            e = chr(u).encode('cp932')
        except UnicodeEncodeError:
            e = b''
        assert len(e) <= 2
        enc += struct.pack('<HB', u, len(e)) + e.ljust(2, b'\0')
    open(folder + '/encode.bin', 'wb').write(enc)

def records(path):
    data = open(path, 'rb').read()
    pos = 0
    while pos < len(data):
        (n,) = struct.unpack_from('<I', data, pos)
        yield data[pos + 4:pos + 4 + n]
        pos += 4 + n

def record(b):
    return struct.pack('<I', len(b)) + b

def utf8(folder):
    codecs.register_error('fffd', lambda e: (b'\xef\xbf\xbd' * (e.end - e.start), e.end))
    with open(folder + '/u8dec.bin', 'wb') as out:
        for b in records(folder + '/u8in.bin'):
            out.write(record(b.decode('utf-8', 'replace').encode('utf-16-le')))
    with open(folder + '/u16enc.bin', 'wb') as out:
        for b in records(folder + '/u16in.bin'):
            s = b.decode('utf-16-le', 'surrogatepass')
            out.write(record(s.encode('utf-8', 'replace')))
            out.write(record(s.encode('utf-8', 'fffd')))

{'cp932': cp932, 'utf8': utf8}[sys.argv[1]](sys.argv[2])
)PY";

// Owns a fresh directory for the lifetime of the object and removes it with its contents at the
// end. Construction does not throw when the directory cannot be made; path() is then empty, which
// users must check before building file names from it.
class TempFolder {
public:
    TempFolder()
    {
        // An empty TMPDIR is treated like an unset one; otherwise the folder would land in the
        // root directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvr-codepage-XXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer,
        // and pattern holds the real name only after success.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder()
    {
        if (!path_.empty()) {
            std::error_code ec;
            // The error_code overload reports a failed removal through ec instead of throwing,
            // since an exception leaving a destructor would end the program.
            fs::remove_all(path_, ec);
        }
    }
    const std::string& path() const { return path_; }

private:
    // Empty means that no directory was created, and the destructor then has nothing to remove.
    std::string path_;
};

// A file that cannot be opened gives an empty string, not an error. Callers notice through their
// checks on sizes and record counts.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is closed when it goes out of scope, so the data has left its buffer before a process
// started afterwards reads the file.
void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs the oracle script with the given mode on folder; true on success.
bool runOracle(const std::string& folder, const char* mode)
{
    const std::string script = folder + "/oracle.py";
    writeFile(script, kOracle);
    // The script is written before the fork, so the child has nothing to do but replace itself
    // with Python.
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Returns only on failure. The first QVR_PYTHON is the program to run and the second its
        // argv[0]; the list must end in a null of pointer type because the call is variadic.
        execl(QVR_PYTHON, QVR_PYTHON, script.c_str(), mode, folder.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or print twice. The nonzero status makes the parent report failure.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // A failed assert or uncaught exception in the script ends Python with a nonzero status, so
    // those count as failure here, as does death by a signal.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::u16string u16(std::initializer_list<char16_t> units) { return std::u16string(units); }

// ---------------------------------------------------------------------------
// CP932 against Python

struct Cp932Oracle {
    // One decodable sequence, one or two bytes long, and the single unit it stands for.
    struct Sequence {
        std::string bytes;
        char16_t unit;
    };
    std::vector<Sequence> valid;              // every one- and two-byte sequence Python decodes
    std::map<std::uint16_t, char16_t> pairs;  // lead << 8 | trail -> unit
    // Byte to unit for bytes that are complete characters; a byte missing here does not decode
    // alone, which the tests match against the lead bytes.
    std::map<unsigned char, char16_t> singles;
    std::vector<std::string> encoded;         // per unit; empty: Python cannot encode it
};

// Shares one oracle and one page among all its tests, since producing the tables takes a Python
// run. The tests must leave oracle_ as they found it: adding keys to its maps would change what
// later tests compare with.
class Cp932Test : public ::testing::Test {
protected:
    // A failed ASSERT here merely returns from this function, leaving page_ null; SetUp turns that
    // into a failure of the individual tests.
    static void SetUpTestSuite()
    {
        oracle_ = new Cp932Oracle;
        TempFolder tmp;
        ASSERT_FALSE(tmp.path().empty());
        ASSERT_TRUE(runOracle(tmp.path(), "cp932"));
        const std::string dec = readFile(tmp.path() + "/decode.bin");
        // Guarantees that the loop below never reads past a partial row. An empty file also
        // passes, and is caught by the size check in SetUp.
        ASSERT_EQ(dec.size() % 5, 0u);
        for (std::size_t i = 0; i < dec.size(); i += 5) {
            const auto* r = reinterpret_cast<const unsigned char*>(dec.data() + i);
            // Low byte first: r[3] = 0x42 and r[4] = 0x30 give 0x3042.
            const char16_t unit = static_cast<char16_t>(r[3] | (r[4] << 8));
            // The length in r[0] leaves out the zero filler that follows a single byte.
            std::string bytes(reinterpret_cast<const char*>(r + 1), r[0]);
            if (r[0] == 1)
                oracle_->singles[r[1]] = unit;
            else
                oracle_->pairs[static_cast<std::uint16_t>((r[1] << 8) | r[2])] = unit;
            oracle_->valid.push_back({bytes, unit});
        }
        const std::string enc = readFile(tmp.path() + "/encode.bin");
        // Rows are found by position, u * 5, so the size has to be exact before indexing.
        ASSERT_EQ(enc.size(), 65536u * 5);
        oracle_->encoded.resize(65536);
        for (std::size_t u = 0; u < 65536; ++u) {
            const char* r = enc.data() + u * 5;
            // A length of 0 leaves the string empty, the mark for a unit that Python cannot
            // encode.
            oracle_->encoded[u].assign(r + 3, static_cast<unsigned char>(r[2]));
        }
        page_ = codePageByName("CP932");
        ASSERT_NE(page_, nullptr);
    }
    static void TearDownTestSuite()
    {
        // Only the oracle is owned by the fixture; page_ is not freed. Resetting the pointer lets
        // SetUp detect a suite that was not set up.
        delete oracle_;
        oracle_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(oracle_, nullptr);
        ASSERT_NE(page_, nullptr);
        // A floor well above zero, so that an empty or cut-off decode.bin cannot make the loops
        // over the oracle pass without checking anything.
        ASSERT_GT(oracle_->valid.size(), 9000u);
    }

    // The gap A0-DF between the two ranges holds single-byte characters, the half-width katakana
    // among them.
    static bool windowsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
    // 7F is excluded from the middle of the range, and FD-FF lie beyond its end.
    static bool windowsTrail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

    static Cp932Oracle* oracle_;
    static const CodePage* page_;
};

Cp932Oracle* Cp932Test::oracle_ = nullptr;
const CodePage* Cp932Test::page_ = nullptr;

TEST_F(Cp932Test, DecodesEverySequencePythonDecodes)
{
    // The maps merge repeated keys while the vector does not, so equal counts show that no
    // sequence occurs twice.
    EXPECT_EQ(oracle_->singles.size() + oracle_->pairs.size(), oracle_->valid.size());
    for (const auto& s : oracle_->valid) {
        // The numeric code serves the failure messages alone. The casts through unsigned char stop
        // bytes from 80 up from turning negative.
        const unsigned code = s.bytes.size() == 1 ? static_cast<unsigned char>(s.bytes[0])
                                                  : (static_cast<unsigned char>(s.bytes[0]) << 8) |
                                                        static_cast<unsigned char>(s.bytes[1]);
        ASSERT_EQ(page_->decode(s.bytes), std::u16string(1, s.unit)) << std::hex << code;
        ASSERT_EQ(page_->charLength(s.bytes.data(), s.bytes.size()), s.bytes.size()) << std::hex << code;
    }
}

// Windows' lead bytes, every other byte a character of its own; and every
// two-byte sequence Python rejects is one default character when its second
// byte is in the trail range, else a default character for the lead byte
// and the second byte converted on its own.
TEST_F(Cp932Test, LeadBytesAndUndefinedSequences)
{
    EXPECT_EQ(page_->maxCharBytes(), 2);
    EXPECT_EQ(page_->defaultUnicodeChar(), u'\u30FB');
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(page_->isLeadByte(static_cast<unsigned char>(b)), windowsLead(b));
        // The bytes Python cannot decode alone must be exactly the lead bytes. The lookups with
        // singles.at() below rely on this.
        EXPECT_EQ(oracle_->singles.count(static_cast<unsigned char>(b)) == 0, windowsLead(b));
    }
    for (const auto& [code, unit] : oracle_->pairs)
        EXPECT_TRUE(windowsLead(code >> 8) && windowsTrail(code & 0xFF)) << std::hex << code;

    // The loop also passes through A0-DF, which the check below skips.
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!windowsLead(lead))
            continue;
        // A lead byte at the end of the text.
        EXPECT_EQ(page_->decode(std::string(1, static_cast<char>(lead))), u"\u30FB");
        for (unsigned trail = 0; trail < 256; ++trail) {
            const auto code = static_cast<std::uint16_t>((lead << 8) | trail);
            if (oracle_->pairs.count(code))
                continue;
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            // With lead 81, a trail of 20 is outside the trail range: the result is U+30FB and
            // then a space, and charLength is 1. A rejected pair whose trail is in range gives
            // U+30FB alone and a length of 2.
            std::u16string expected = u"\u30FB";
            // Bytes outside the trail range are 00-3F, 7F and FD-FF. None is a lead byte, so at()
            // finds each of them among the singles.
            if (!windowsTrail(trail))
                expected += oracle_->singles.at(static_cast<unsigned char>(trail));
            ASSERT_EQ(page_->decode(bytes), expected) << std::hex << code;
            ASSERT_EQ(page_->charLength(bytes.data(), 2), windowsTrail(trail) ? 2u : 1u) << std::hex << code;
        }
    }
}

// Every UTF-16 unit Python encodes encodes to the same bytes; every other
// one becomes '?' with the flag. Where one character has
// codes both among the IBM extensions (FA40-FC4B) and in NEC's selection of
// them (ED40-EEFC), Python picks the latter and Windows the former; the
// test expects Windows' choice, the code in FA40-FC4B that Python decodes
// to the same character.
TEST_F(Cp932Test, EncodesEveryUnitAsWindows)
{
    // The inverse of pairs. A unit may have several codes, listed in ascending order because the
    // map is walked by code.
    std::map<char16_t, std::vector<std::uint16_t>> codesOf;
    for (const auto& [code, unit] : oracle_->pairs)
        codesOf[unit].push_back(code);

    int viaIbm = 0;
    std::size_t roundTrips = 0;
    // The counter is wider than 16 bits; a char16_t would wrap to 0 before reaching 65536 and the
    // loop would not end.
    for (std::uint32_t u = 0; u < 65536; ++u) {
        const std::u16string text(1, static_cast<char16_t>(u));
        std::string expected = oracle_->encoded[u];
        // Starts out true so that the ASSERT_FALSE below shows encode clears the flag when nothing
        // was replaced.
        bool usedDefault = true;
        const std::string got = page_->encode(text, &usedDefault);
        if (expected.empty()) {
            ASSERT_EQ(got, "?") << std::hex << u;
            ASSERT_TRUE(usedDefault) << std::hex << u;
            continue;
        }
        if (expected.size() == 2) {
            const unsigned code = (static_cast<unsigned char>(expected[0]) << 8) | static_cast<unsigned char>(expected[1]);
            // For U+7E8A Python gives ED40, while the expected code is its twin FA5C, found
            // through codesOf.
            if (code >= 0xED40 && code <= 0xEEFC) {
                std::uint16_t ibm = 0;
                for (std::uint16_t c : codesOf[static_cast<char16_t>(u)])
                    if (c >= 0xFA40 && c <= 0xFC4B)
                        ibm = c;
                // Zero means no twin was found in the IBM range, so the preference could not be
                // applied to this unit.
                ASSERT_NE(ibm, 0) << std::hex << u;
                expected = {static_cast<char>(ibm >> 8), static_cast<char>(ibm & 0xFF)};
                ++viaIbm;
            }
        }
        ASSERT_EQ(got, expected) << std::hex << u;
        ASSERT_FALSE(usedDefault) << std::hex << u;
        // Decoding gives the unit back, but for the few one-way encodings
        // (U+00A2 to the code of U+FFE0 and the like), which decode as
        // Python decodes them.
        const char16_t back = got.size() == 1
            ? oracle_->singles.at(static_cast<unsigned char>(got[0]))
            : oracle_->pairs.at(static_cast<std::uint16_t>((static_cast<unsigned char>(got[0]) << 8) | static_cast<unsigned char>(got[1])));
        ASSERT_EQ(page_->decode(got), std::u16string(1, back)) << std::hex << u;
        // Adds 1 when the unit survives the trip. U+00A2 adds 0, since its code decodes to U+FFE0.
        roundTrips += back == u;
    }
    // These minimum counts keep the test from passing with the special branch, or the round trip,
    // hardly exercised.
    EXPECT_GT(viaIbm, 300);  // the rule above did apply
    EXPECT_GT(roundTrips, 9000u);
}

TEST_F(Cp932Test, SurrogatesBecomeOneDefaultCharacter)
{
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"a\U0001F600b", "a?b"},           // a pair is one character
        {u16({u'a', 0xD800, u'b'}), "a?b"},  // lone high
        {u16({0xDC00, 0xD800}), "??"},       // low then high: two lone ones
        {u16({0xD800}), "?"},                // high at the end
    };
    for (const Case& c : cases) {
        bool usedDefault = false;
        EXPECT_EQ(page_->encode(c.text, &usedDefault), c.bytes);
        EXPECT_TRUE(usedDefault);
        // Measuring with no buffer must count the replacement characters exactly as the real
        // conversion writes them.
        EXPECT_EQ(page_->fromUtf16(c.text.data(), c.text.size(), nullptr, 0), c.bytes.size());
    }
}

// Output stops before the first character that does not fit; the result
// is always the size of the whole conversion.
TEST_F(Cp932Test, CapacityAndMeasuring)
{
    const std::u16string text = u"a\u3042b\u4E9C";  // a あ b 亜
    // The literal is split before b because a hex escape takes in every hex digit that follows,
    // and b is one.
    const std::string full = "a\x82\xA0" "b\x88\x9F";
    ASSERT_EQ(page_->encode(text), full);
    const struct {
        std::size_t cap;
        std::size_t written;
    } encodeCases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 4}, {6, 6}, {7, 6}};
    for (const auto& c : encodeCases) {
        SCOPED_TRACE(c.cap);
        char buf[8];
        // The '#' filler makes any stray write visible, including one inside cap but past the last
        // whole character.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(page_->fromUtf16(text.data(), text.size(), buf, c.cap), full.size());
        EXPECT_EQ(std::string(buf, c.written), full.substr(0, c.written));
        EXPECT_EQ(std::string(buf + c.written, sizeof buf - c.written), std::string(sizeof buf - c.written, '#'));
    }
    EXPECT_EQ(page_->fromUtf16(text.data(), text.size(), nullptr, 0), full.size());

    // Every character of this text is one unit, so exactly cap units are written. The buffer has 6
    // units, which keeps buf[cap] in bounds up to the largest cap, 4.
    for (std::size_t cap = 0; cap <= text.size(); ++cap) {
        SCOPED_TRACE(cap);
        char16_t buf[6];
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(page_->toUtf16(full.data(), full.size(), buf, cap), text.size());
        EXPECT_EQ(std::u16string(buf, cap), text.substr(0, cap));
        EXPECT_EQ(buf[cap], u'#');
    }
    EXPECT_EQ(page_->toUtf16(full.data(), full.size(), nullptr, 0), text.size());
    // A null source gives 0 even though the length passed is 5.
    EXPECT_EQ(page_->toUtf16(nullptr, 5, nullptr, 0), 0u);
    // A NUL is converted like any other byte.
    EXPECT_EQ(page_->decode(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(page_->encode(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
}

// Long texts take another path than short ones: a text of valid sequences
// decodes to what Python gives for each of them, and arbitrary bytes
// (including long runs of lead bytes) decode as their characters do one
// by one.
TEST_F(Cp932Test, LongTexts)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(31);
    std::string valid;
    std::u16string expected;
    while (valid.size() < 40000) {
        const auto& s = oracle_->valid[rng() % oracle_->valid.size()];
        valid += s.bytes;
        expected += s.unit;
    }
    EXPECT_EQ(page_->decode(valid), expected);
    EXPECT_EQ(page_->toUtf16(valid.data(), valid.size(), nullptr, 0), expected.size());
    // A buffer of exactly the measured size checks that the long path fills its last unit and
    // needs no spare room.
    std::u16string exact(expected.size(), u'\0');
    EXPECT_EQ(page_->toUtf16(valid.data(), valid.size(), exact.data(), exact.size()), expected.size());
    EXPECT_EQ(exact, expected);
    std::string encoded;
    // Encoding unit by unit is a fair reference because none of these units is half of a surrogate
    // pair.
    for (char16_t u : expected)
        encoded += page_->encode(std::u16string(1, u));
    EXPECT_EQ(page_->encode(expected), encoded);

    // Bytes on and just beside the edges of the lead and trail ranges, along with some ordinary
    // characters.
    const unsigned char pool[] = {0x00, 0x0A, 0x20, 0x41, 0x5C, 0x7F, 0x80, 0x81, 0x82, 0x85, 0x88, 0x9F,
                                  0xA0, 0xB1, 0xDF, 0xE0, 0xEA, 0xED, 0xF0, 0xFA, 0xFC, 0xFD, 0xFF};
    // 81 is both a lead and a trail byte, so 10001 of them make 5000 pairs and a lead byte cut off
    // at the end. In the second text the even run of 9F leaves the A as a character of its own.
    std::vector<std::string> texts = {std::string(10001, '\x81'), std::string(9000, '\x9F') + "A" + std::string(9000, '\xE0')};
    for (int t = 0; t < 3; ++t) {
        std::string s;
        while (s.size() < 20000) {
            // Runs of 1 to 40 bytes, with about a quarter of the bytes drawn afresh, shift the
            // pairing at unpredictable places.
            const unsigned run = 1 + rng() % 40;
            const unsigned char b = pool[rng() % sizeof pool];
            for (unsigned k = 0; k < run; ++k)
                s += static_cast<char>(rng() % 4 ? b : pool[rng() % sizeof pool]);
        }
        texts.push_back(s);
    }
    for (const std::string& s : texts) {
        std::u16string oneByOne;
        for (std::size_t pos = 0; pos < s.size();) {
            const std::size_t len = page_->charLength(s.data() + pos, s.size() - pos);
            // A length of 0 would leave pos where it is and the loop would never end.
            ASSERT_GE(len, 1u);
            oneByOne += page_->decode(s.substr(pos, len));
            pos += len;
        }
        EXPECT_EQ(page_->decode(s), oneByOne);
    }
}

// ---------------------------------------------------------------------------
// UTF-8 against Python

std::string record(const std::string& bytes)
{
    // 32 bits wide to match the '<I' prefix that the script unpacks.
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::string out(reinterpret_cast<const char*>(&n), 4);  // little-endian host
    return out + bytes;
}

// Splits the script's output back into its blobs. Reading stops quietly at a cut-off blob, so
// callers compare the number of results with the number of inputs.
std::vector<std::string> readRecords(const std::string& data)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos + 4 <= data.size()) {
        std::uint32_t n;
        std::memcpy(&n, data.data() + pos, 4);
        pos += 4;
        // Written as a subtraction because pos + n could overflow for a damaged length, whereas
        // pos is at most data.size() here.
        if (n > data.size() - pos)
            break;
        out.push_back(data.substr(pos, n));
        pos += n;
    }
    return out;
}

std::u16string fromLe(const std::string& b)
{
    std::u16string s(b.size() / 2, u'\0');
    // Bytes 42 30 become 0x3042. Without the unsigned casts, a byte from 80 up would extend its
    // sign over the other half.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) | (static_cast<unsigned char>(b[2 * i + 1]) << 8));
    return s;
}

// The inverse of fromLe, giving the byte order that the script decodes as utf-16-le.
std::string toLe(const std::u16string& s)
{
    std::string b;
    for (char16_t u : s) {
        b += static_cast<char>(u & 0xFF);
        b += static_cast<char>(u >> 8);
    }
    return b;
}

// Random byte strings near the edges of UTF-8 (lead bytes, continuation
// bytes, overlong and surrogate forms, truncations) and random UTF-16 texts
// with valid pairs and lone surrogates.
TEST(Utf8Test, MatchesPython)
{
    const CodePage* page = codePageByName("UTF-8");
    ASSERT_NE(page, nullptr);

    std::mt19937 rng(932);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::vector<std::string> byteInputs;
    for (int i = 0; i < 4000; ++i) {
        std::string s;
        // Lengths run from 0 to 11, so empty input is covered too. About two thirds of the bytes
        // come from the edge values and the rest from the whole range.
        const int len = static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k)
            s += static_cast<char>(rng() % 3 ? interesting[rng() % sizeof interesting] : rng() % 256);
        byteInputs.push_back(s);
    }
    std::vector<std::u16string> textInputs;
    for (int i = 0; i < 4000; ++i) {
        std::u16string s;
        const int len = static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) {
            // Cases 3 and 4 add lone surrogates, though a high one followed by a low one can form
            // a pair by chance. The default case adds a valid pair, so a text can hold more units
            // than len.
            switch (rng() % 6) {
            case 0: s += static_cast<char16_t>(rng() % 0x80); break;
            case 1: s += static_cast<char16_t>(0x80 + rng() % 0x780); break;
            case 2: s += static_cast<char16_t>(0xE000 + rng() % 0x2000); break;
            case 3: s += static_cast<char16_t>(0xD800 + rng() % 0x400); break;  // high
            case 4: s += static_cast<char16_t>(0xDC00 + rng() % 0x400); break;  // low
            default: s += static_cast<char16_t>(0xD800 + rng() % 0x400); s += static_cast<char16_t>(0xDC00 + rng() % 0x400);
            }
        }
        textInputs.push_back(s);
    }

    TempFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    std::string u8in, u16in;
    for (const auto& s : byteInputs)
        u8in += record(s);
    for (const auto& s : textInputs)
        u16in += record(toLe(s));
    writeFile(tmp.path() + "/u8in.bin", u8in);
    writeFile(tmp.path() + "/u16in.bin", u16in);
    ASSERT_TRUE(runOracle(tmp.path(), "utf8"));
    const auto decoded = readRecords(readFile(tmp.path() + "/u8dec.bin"));
    const auto encoded = readRecords(readFile(tmp.path() + "/u16enc.bin"));
    ASSERT_EQ(decoded.size(), byteInputs.size());
    // Text i has its '?' version at 2 * i and its U+FFFD version at 2 * i + 1.
    ASSERT_EQ(encoded.size(), 2 * textInputs.size());

    for (std::size_t i = 0; i < byteInputs.size(); ++i) {
        const std::string& in = byteInputs[i];
        const std::u16string expected = fromLe(decoded[i]);
        ASSERT_EQ(page->decode(in), expected) << "input " << i;
        ASSERT_EQ(utf8ToUtf16(in), expected) << "input " << i;
        ASSERT_EQ(page->toUtf16(in.data(), in.size(), nullptr, 0), expected.size());
        // charLength steps through the text character by character.
        std::size_t chars = 0;
        for (std::size_t pos = 0; pos < in.size(); ++chars)
            pos += page->charLength(in.data() + pos, in.size() - pos);
        std::size_t expectedChars = 0;
        // Low surrogates are not counted because in decoded text they occur as the second half of
        // a pair: F0 9F 98 80 gives two units but is one character.
        for (std::size_t k = 0; k < expected.size(); ++k)
            expectedChars += (expected[k] >= 0xDC00 && expected[k] <= 0xDFFF) ? 0 : 1;
        ASSERT_EQ(chars, expectedChars) << "input " << i;
    }
    for (std::size_t i = 0; i < textInputs.size(); ++i) {
        const std::u16string& in = textInputs[i];
        bool usedDefault = false;
        const std::string withQuestion = page->encode(in, &usedDefault);
        ASSERT_EQ(withQuestion, encoded[2 * i]) << "text " << i;
        // The two versions differ exactly when the text has a lone surrogate, which is when the
        // flag must be set.
        ASSERT_EQ(usedDefault, encoded[2 * i] != encoded[2 * i + 1]) << "text " << i;
        // The helper replaces a lone surrogate with U+FFFD where the page's encode writes '?'.
        ASSERT_EQ(utf16ToUtf8(in), encoded[2 * i + 1]) << "text " << i;
        ASSERT_EQ(page->fromUtf16(in.data(), in.size(), nullptr, 0), withQuestion.size());
    }
}

TEST(Utf8Test, PageProperties)
{
    const CodePage* page = codePageByName("utf8");
    ASSERT_NE(page, nullptr);
    // Both spellings give the same object, so name() reports UTF-8 whichever one was asked for.
    EXPECT_EQ(page, codePageByName("UTF-8"));
    EXPECT_STREQ(page->name(), "UTF-8");
    EXPECT_EQ(page->maxCharBytes(), 4);
    EXPECT_EQ(page->defaultUnicodeChar(), u'\uFFFD');
    // False even for bytes that begin a longer UTF-8 sequence, so stepping through UTF-8 text
    // needs charLength, not isLeadByte.
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_FALSE(page->isLeadByte(static_cast<unsigned char>(b)));

    const std::string smile = "\xF0\x9F\x98\x80";
    EXPECT_EQ(page->decode(smile), u"\U0001F600");
    EXPECT_EQ(page->encode(u"\U0001F600"), smile);
    EXPECT_EQ(page->charLength(smile.data(), 4), 4u);
    EXPECT_EQ(page->charLength(smile.data(), 2), 2u);  // truncated: one default character
    EXPECT_EQ(page->charLength("", 0), 0u);

    // A surrogate pair is never split at dstCap.
    const std::string text = "a" + smile;
    char16_t units[3] = {u'#', u'#', u'#'};
    // One unit goes to the a, and the pair does not fit in the one that remains. That unit stays
    // untouched and the result is still the full 3.
    EXPECT_EQ(page->toUtf16(text.data(), text.size(), units, 2), 3u);
    EXPECT_EQ(units[0], u'a');
    EXPECT_EQ(units[1], u'#');
    // Nor is a character's byte sequence.
    const std::u16string wide = u"a\u3042\U0001F600";
    const std::string bytes = "a\xE3\x81\x82" + smile;
    for (std::size_t cap : {0u, 1u, 3u, 4u, 7u, 8u}) {
        char buf[9];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(page->fromUtf16(wide.data(), wide.size(), buf, cap), 8u);
        // The characters end at bytes 1, 4 and 8, so a cap of 7 writes 4 bytes. The ninth byte of
        // buf keeps the check of buf[written] in bounds when all 8 are written.
        const std::size_t written = cap >= 8 ? 8 : cap >= 4 ? 4 : cap >= 1 ? 1 : 0;
        EXPECT_EQ(std::string(buf, written), bytes.substr(0, written)) << cap;
        EXPECT_EQ(buf[written], '#') << cap;
    }
}

// The tables built into the library are the ones iconv gives now, entry by
// entry.
TEST(CodePageTest, BuiltInCp932TablesAreIconvs)
{
    CodePageTables made;
    // Makes a fresh set through iconv on the machine running the test, so the comparison is with
    // that machine's CP932.
    ASSERT_TRUE(buildCodePageTables("CP932", "CP932", made));
    const CodePageTableView& built = kBuiltinCp932Tables;
    EXPECT_EQ(built.maxBytes, made.maxBytes);
    EXPECT_EQ(built.defaultUnit, made.defaultUnit);
    for (unsigned b = 0; b < 256; ++b) {
        EXPECT_EQ(built.info[b], made.info[b]) << std::hex << b;
        EXPECT_EQ(built.trail[b], made.trail[b]) << std::hex << b;
    }
    // The sizes are asserted before each loop, because a mismatch would make the indexing run past
    // the shorter table.
    ASSERT_EQ(built.unitCount, made.units.size());
    for (std::size_t i = 0; i < made.units.size(); ++i)
        ASSERT_EQ(built.units[i], made.units[i]) << std::hex << i;
    ASSERT_EQ(made.enc.size(), kCodePageEncodeEntries);
    for (std::size_t u = 0; u < kCodePageEncodeEntries; ++u)
        ASSERT_EQ(built.enc[u], made.enc[u]) << std::hex << u;
}

// ---------------------------------------------------------------------------
// Other pages and the system code page

TEST(CodePageTest, SingleByteAndUnusablePages)
{
    const CodePage* cp1252 = codePageByName("CP1252");
    ASSERT_NE(cp1252, nullptr);
    EXPECT_EQ(cp1252->maxCharBytes(), 1);
    EXPECT_EQ(cp1252->defaultUnicodeChar(), u'?');
    EXPECT_FALSE(cp1252->isLeadByte(0xE9));
    // E9 and 80 are lead bytes in CP932, but here each is a character of its own.
    EXPECT_EQ(cp1252->decode("\xE9\x80"), u"\u00E9\u20AC");
    bool usedDefault = false;
    EXPECT_EQ(cp1252->encode(u"\u00E9\u3042", &usedDefault), "\xE9?");
    EXPECT_TRUE(usedDefault);

    // UTF-16 is not built on single bytes and ISO-2022-JP switches sets with escape sequences, so
    // neither fits tables indexed by lead and trail byte. Unknown and empty names are refused in
    // the same way, with a null result.
    for (const char* name : {"NO-SUCH-PAGE", "UTF-16", "ISO-2022-JP", ""})
        EXPECT_EQ(codePageByName(name), nullptr) << name;
    EXPECT_EQ(codePageByName(nullptr), nullptr);
}

TEST(CodePageTest, AnsiHelpersUseTheSystemPage)
{
    // The expected values hold for the default page, and that choice cannot be undone once made in
    // this process, so the test steps aside when the variable has a value.
    if (const char* env = std::getenv("QVR_CODEPAGE"); env && *env)
        GTEST_SKIP() << "QVR_CODEPAGE is set";
    EXPECT_STREQ(systemCodePage().name(), "CP932");
    EXPECT_EQ(ansiToUtf8("A\x82\xA0\xB1"), "A\xE3\x81\x82\xEF\xBD\xB1");  // A あ ｱ
    EXPECT_EQ(utf8ToAnsi("A\xE3\x81\x82\xEF\xBD\xB1"), "A\x82\xA0\xB1");
    // The surrogate pair behind this character counts as one, so a single '?' comes out.
    EXPECT_EQ(utf8ToAnsi("\xF0\x9F\x98\x80"), "?");
}

// The system page is fixed at first use; each case runs in a fresh process.
// CP932, by any of its names, starts from the tables built in and opens no
// iconv conversion; another page has its tables made from iconv.
TEST(CodePageDeathTest, SystemPageFollowsQvrCodepage)
{
    // This style runs the test program anew for the child. A plain fork would inherit a system
    // page already chosen by an earlier test, and its count of opened conversions.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* env;  // NULL: unset
        const char* name;
        // A pattern to be found in the child's error output; an empty one matches whatever is
        // printed.
        const char* stderrText;
        bool iconv;  // iconv conversions are opened
    } cases[] = {
        {nullptr, "CP932", "", false},
        {"ms932", "ms932", "", false},
        {"Windows-31J", "Windows-31J", "", false},
        {"UTF-8", "UTF-8", "", false},
        {"cp1252", "cp1252", "", true},
        {"NO-SUCH-PAGE", "CP932", "cannot be used", true},
    };
    for (const auto& c : cases) {
        // The child reports through its exit status, 0 when all its checks hold, because a failed
        // EXPECT inside it would not reach the parent. An unusable name falls back to CP932 with a
        // message, and its count is above zero from trying that name. The count is read last,
        // after the conversions, so a conversion opened late would show as well.
        EXPECT_EXIT(
            {
                if (c.env)
                    setenv("QVR_CODEPAGE", c.env, 1);
                else
                    unsetenv("QVR_CODEPAGE");
                const CodePage& page = systemCodePage();
                bool ok = std::strcmp(page.name(), c.name) == 0;
                if (c.env && std::strcmp(c.env, "UTF-8") == 0)
                    ok = ok && ansiToUtf8("\xE3\x81\x82\xFF") == "\xE3\x81\x82\xEF\xBF\xBD" &&
                         utf8ToAnsi("\xF0\x9F\x98\x80") == "\xF0\x9F\x98\x80";
                else if (!c.iconv)
                    ok = ok && ansiToUtf8("A\x82\xA0\xB1") == "A\xE3\x81\x82\xEF\xBD\xB1" &&
                         utf8ToAnsi("\xE3\x83\xBB\xEF\xBD\xB1") == "\x81\x45\xB1";
                ok = ok && (g_iconvOpens.load() > 0) == c.iconv;
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), c.stderrText)
            << (c.env ? c.env : "(unset)");
    }
}

}  // namespace
}  // namespace qvr
