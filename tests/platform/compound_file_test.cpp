// Compound files: what the writer makes is read back by an independent
// reader (python3-olefile) and by the reader here; names are found without
// case; damaged input is refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/compound/compound_file.h"
#include "platform/text/codepage.h"
#include "support/compound_oracle.h"
#include "support/temp_dir.h"

namespace {

using qvr::compound::ClassId;
using qvr::compound::CompoundFile;
using qvr::compound::Entry;
using qvr::testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

// The bytes depend on length and seed alone, so a test can rebuild the data it expects. The
// multiplier by itself repeats every 256 bytes; the XOR with i >> 7 changes every 128, so data
// read from the wrong block differs. With seed 2, byte 0 is 2, but byte 512 is 2 ^ 4 = 6.
Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 31 + seed) ^ (i >> 7));
    return b;
}

const auto& stream = qvr::testsupport::compoundStream;
const auto& storage = qvr::testsupport::compoundStorage;

constexpr ClassId kWordId = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// All sixteen bytes differ, so reordering the id's bytes on the way through the file changes the
// id.
constexpr ClassId kOtherId = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Small streams (the short-sector stream), a stream of big sectors, an
// empty stream, storages with and without class ids, nested.
CompoundFile sampleTree()
{
    CompoundFile f;
    f.classId = kOtherId;
    // The sizes fall on both sides of the format's usual 4096-byte cutoff: 300, 20 and 7 bytes
    // share the short sectors, while 9000 and 5000 get sectors of their own.
    f.entries.push_back(stream(u"Report", pattern(300, 1)));
    f.entries.push_back(stream(u"Big", pattern(9000, 2)));
    f.entries.push_back(stream(u"Empty", {}));
    // The hex escape ends before the O, which is no hex digit, so this name is four units: U+0001
    // and then "Ole".
    f.entries.push_back(storage(u"Embedding 1", kWordId,
                                {stream(u"\x01Ole", pattern(20, 3)), stream(u"CONTENTS", pattern(5000, 4))}));
    f.entries.push_back(storage(u"Embedding 2", ClassId{},
                                {storage(u"Inner", kOtherId, {stream(u"Deep", pattern(7, 5))})}));
    return f;
}

// Control characters become a visible escape, so U+0001 prints as \x01 in four characters. Other
// units are narrowed to one char, which keeps only ASCII names intact; a test name beyond ASCII
// would need another conversion here.
std::string shown(const std::u16string& name)
{
    std::string out;
    for (char16_t c : name) {
        char buf[8];
        if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Gives two lowercase digits per byte with no separators, so a listing line carries the complete
// stream data and one wrong byte makes the comparison fail. The buffer needs three chars: two
// digits and the terminator.
std::string hex(const Bytes& b)
{
    std::string out;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// Walks the tree depth first and pairs each line with its path as separate, unescaped parts. The
// parts serve as the sort key, while the text gets the escaped names joined by slashes. A storage
// adds its own line before those of its children.
void listInto(const std::vector<Entry>& list, const std::vector<std::string>& parent,
              std::vector<std::pair<std::vector<std::string>, std::string>>& lines)
{
    for (const Entry& e : list) {
        // Each entry extends its own copy of the parent path, so siblings do not pick up each
        // other's names.
        std::vector<std::string> parts = parent;
        parts.push_back(qvr::utf16ToUtf8(e.name));
        std::string path;
        for (std::size_t i = 0; i < parts.size(); ++i)
            path += (i ? "/" : "") + shown(qvr::utf8ToUtf16(parts[i]));
        if (e.storage) {
            lines.emplace_back(parts, "storage " + path + " " + qvr::testsupport::clsidText(e.classId));
            listInto(e.children, parts, lines);
        } else {
            lines.emplace_back(parts, "stream " + path + " " + std::to_string(e.data.size()) + " " + hex(e.data));
        }
    }
}

// The listing the oracle gives with --data for the tree.
std::string expectedListing(const CompoundFile& f)
{
    std::vector<std::pair<std::vector<std::string>, std::string>> lines;
    listInto(f.entries, {}, lines);
    // The pairs compare by path parts first, and a shorter path comes before those it begins.
    // "Embedding 1" is therefore followed by its \x01Ole and CONTENTS before "Embedding 2" starts.
    std::sort(lines.begin(), lines.end());
    // The root line is put in front after sorting, so no entry's name can move it.
    std::string out = "root " + qvr::testsupport::clsidText(f.classId) + "\n";
    for (const auto& l : lines)
        out += l.second + "\n";
    return out;
}

TEST(CompoundFileTest, WrittenTreeReadsBackHereAndWithAnIndependentReader)
{
    if (!qvr::testsupport::haveOlefile())
        GTEST_SKIP() << "python3-olefile is not installed";
    TempDir dir("qvr_compound_");
    const CompoundFile tree = sampleTree();
    const std::string path = dir.path() + "/tree.cfb";
    std::string error;
    ASSERT_TRUE(tree.writeFile(path.c_str(), &error)) << error;
    // This covers the writer without help from the reader here: a mistake made alike in writing
    // and reading would pass the round trip below but not this comparison.
    EXPECT_EQ(qvr::testsupport::compoundListing(path, "--data"), expectedListing(tree));

    CompoundFile back;
    ASSERT_TRUE(back.openFile(path.c_str(), &error)) << error;
    EXPECT_EQ(back.classId, tree.classId);
    // The reader gives the entries in the file's order (sorted by the
    // format's own rule), each equal to what was written.
    ASSERT_EQ(back.entries.size(), tree.entries.size());
    for (const Entry& e : tree.entries) {
        const Entry* found = back.find(e.name);
        ASSERT_NE(found, nullptr) << shown(e.name);
        EXPECT_EQ(*found, e) << shown(e.name);
    }

    // The bytes written in memory are a file of the same tree.
    Bytes bytes;
    ASSERT_TRUE(tree.writeBytes(bytes, &error)) << error;
    CompoundFile fromBytes;
    ASSERT_TRUE(fromBytes.openBytes(bytes.data(), bytes.size(), &error)) << error;
    // Both lists come from the reader, so they share the file's order and can be compared whole,
    // unlike the comparison with the tree above.
    EXPECT_EQ(fromBytes.entries, back.entries);
}

TEST(CompoundFileTest, NamesAreFoundWithoutCase)
{
    const CompoundFile tree = sampleTree();
    for (const char16_t* name : {u"report", u"REPORT", u"Report", u"embedding 1"})
        EXPECT_NE(tree.find(name), nullptr) << shown(name);
    // One unit too few and one too many: the whole name has to match, not just a prefix.
    EXPECT_EQ(tree.find(u"Repor"), nullptr);
    EXPECT_EQ(tree.find(u"Reports"), nullptr);
    EXPECT_NE(tree.findStream(u"big"), nullptr);
    // A storage is no stream.
    EXPECT_EQ(tree.findStream(u"EMBEDDING 1"), nullptr);
    // findIn searches a list it is given, so a nested name is reached through its storage's
    // children.
    EXPECT_NE(CompoundFile::findIn(tree.find(u"Embedding 1")->children, u"contents"), nullptr);
}

TEST(CompoundFileTest, TreesTheFormatCannotHoldAreNotWritten)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    };
    std::vector<Entry> deep = {stream(u"leaf", {1})};
    // The loop runs kMaxDepth + 1 times because of the <=; a limit of 2 would put three storages
    // around the leaf. The new list is built from the moved one before it is assigned back, so
    // reusing the variable is fine.
    for (int i = 0; i <= qvr::compound::kMaxDepth; ++i)
        deep = {storage(u"s", ClassId{}, std::move(deep))};
    const Case cases[] = {
        {"names equal without case", {stream(u"Report", {1}), stream(u"REPORT", {2})}},
        {"names equal within a storage", {storage(u"S", ClassId{}, {stream(u"a", {}), stream(u"A", {})})}},
        {"an empty name", {stream(u"", {1})}},
        {"a name of 32 units", {stream(std::u16string(32, u'x'), {1})}},
        {"too deep a nesting", deep},
    };
    TempDir dir("qvr_compound_");
    for (const Case& c : cases) {
        CompoundFile f;
        f.entries = c.entries;
        // Starts filled, so the check for an empty result proves that a refused write clears the
        // buffer.
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(f.writeBytes(out, &error)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        const std::string path = dir.path() + "/bad.cfb";
        // The cases share this path, and it stays free from one to the next only because each
        // write is refused. Leaving out the error pointer also shows that it is optional.
        EXPECT_FALSE(f.writeFile(path.c_str())) << c.what;
        EXPECT_FALSE(std::ifstream(path).good()) << c.what;
    }
    CompoundFile longest;
    // The longest name that fits: 31 units and a terminator fill the format's 64-byte name field.
    longest.entries = {stream(std::u16string(31, u'x'), {1})};
    Bytes out;
    EXPECT_TRUE(longest.writeBytes(out));
}

TEST(CompoundFileTest, AFailedWriteKeepsTheFileThatWasThere)
{
    TempDir dir("qvr_compound_");
    const std::string missing = dir.path() + "/no/such/folder/x.cfb";
    EXPECT_FALSE(sampleTree().writeFile(missing.c_str()));

    const std::string path = dir.file("keep.cfb", std::string("old"));
    CompoundFile bad;
    // These names differ only in case, so the tree is refused although the path itself can be
    // written.
    bad.entries = {stream(u"a", {}), stream(u"A", {})};
    EXPECT_FALSE(bad.writeFile(path.c_str()));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");
}

TEST(CompoundFileTest, DamagedInputIsRefusedAndLeavesNothing)
{
    Bytes good;
    ASSERT_TRUE(sampleTree().writeBytes(good));
    const std::string text = "AS\r\nAE\r\n";
    const Bytes notCompound(text.begin(), text.end());
    Bytes header(good.begin(), good.begin() + 512);
    Bytes half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // The first directory sector's number (header offset 48) pointing
    // past the end of the file.
    Bytes badDirectory = good;
    // Stored low byte first, the four bytes read 0x0FFFFFF0. That is below the format's reserved
    // sector numbers, so it passes for an ordinary sector and only a check against the file's size
    // can refuse it.
    badDirectory[48] = 0xF0;
    badDirectory[49] = 0xFF;
    badDirectory[50] = 0xFF;
    badDirectory[51] = 0x0F;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no bytes", {}},
        {"text", notCompound},
        {"the header only", header},
        {"half a file", half},
        {"a directory outside the file", badDirectory},
    };
    for (const auto& c : cases) {
        CompoundFile f;
        // An entry from before the call shows that a failed open empties the object instead of
        // keeping old content.
        f.entries = {stream(u"stale", {1})};
        std::string error;
        EXPECT_FALSE(f.openBytes(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(f.entries.empty()) << c.what;
    }
    // Every cut of the file either opens or is refused, never worse.
    for (std::size_t n = 0; n < good.size(); n += 97) {
        CompoundFile f;
        f.openBytes(good.data(), n);
    }
    CompoundFile f;
    EXPECT_FALSE(f.openFile("/no/such/file.cfb"));
    EXPECT_FALSE(f.openFile(nullptr));
}

}  // namespace
