#include "core/message_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace {

const std::string kResourceFile = std::string(QVR_TEST_FIXTURES) + "/../../../resources/messages.txt";

struct FileEntry {
    unsigned id;
    std::u16string text;
    int line;
};

// Undoes the C escapes of the resources file; false for an unknown escape.
bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) return false;
        switch (in[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            default: return false;
        }
    }
    return true;
}

// Reads every entry of the resources file; a malformed line fails the test.
std::vector<FileEntry> readResourceFile() {
    std::ifstream in(kResourceFile, std::ios::binary);
    EXPECT_TRUE(in) << kResourceFile;
    std::vector<FileEntry> entries;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        SCOPED_TRACE("line " + std::to_string(number));
        if (line.empty() || line[0] == '#') continue;
        EXPECT_EQ(line.find('\r'), std::string::npos);
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "no TAB: " << line;
            continue;
        }
        unsigned id = 0;
        const char* first = line.data();
        const char* last = line.data() + tab;
        auto [ptr, ec] = std::from_chars(first, last, id);
        if (ec != std::errc() || ptr != last || tab == 0) {
            ADD_FAILURE() << "bad id: " << line;
            continue;
        }
        std::string utf8;
        if (!unescape(line.substr(tab + 1), utf8)) {
            ADD_FAILURE() << "bad escape: " << line;
            continue;
        }
        const std::u16string text = qvr::utf8ToUtf16(utf8);
        EXPECT_EQ(qvr::utf16ToUtf8(text), utf8) << "not UTF-8: " << line;
        entries.push_back({id, text, number});
    }
    return entries;
}

// The conversions of a text, one letter each ("sd" for "%s ... %d").
std::string conversions(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (i + 1 == text.size()) {
            out += '?';
            break;
        }
        out += static_cast<char>(text[++i] < 0x80 ? text[i] : '?');
    }
    return out;
}

// The C-escaped form in which an entry is written in both files.
std::string escaped(const std::u16string& text) {
    std::string out;
    for (char c : qvr::utf16ToUtf8(text)) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

TEST(MessageTableTest, CompiledTableEqualsResourceFile) {
    const std::vector<FileEntry> file = readResourceFile();
    const auto table = qvr::messageTable();
    ASSERT_FALSE(file.empty());
    const std::size_t n = std::min(file.size(), table.size());
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("resources line " + std::to_string(file[i].line));
        EXPECT_EQ(table[i].id, file[i].id);
        ASSERT_NE(table[i].text, nullptr);
        EXPECT_EQ(std::u16string(table[i].text), file[i].text)
            << "compiled: " << escaped(table[i].text) << "\nresource: " << escaped(file[i].text);
    }
    for (std::size_t i = n; i < file.size(); ++i)
        ADD_FAILURE() << "not compiled in: {" << file[i].id << ", u\"" << escaped(file[i].text) << "\"},";
    for (std::size_t i = n; i < table.size(); ++i) ADD_FAILURE() << "not in the resources file: " << table[i].id;
}

TEST(MessageTableTest, IdsAreCompleteAscendingAndFound) {
    const std::set<unsigned> expected = {
        11001, 11002, 11003, 11004, 11005, 11006, 11007, 11008, 11009, 11010, 11011, 11012, 11013, 11014,
        11015, 11016, 11019, 11020, 11021, 11022, 11023, 11024, 11025, 11026, 11050, 11051, 11052, 11053, 11054,
        11055, 11057, 11058, 11059, 11060, 11061, 11062, 11063, 11064, 11101, 11102, 11103, 11104, 11508,
    };
    std::set<unsigned> ids;
    unsigned previous = 0;
    for (const qvr::MessageEntry& e : qvr::messageTable()) {
        EXPECT_GT(e.id, previous) << "order or duplicate at " << e.id;
        previous = e.id;
        ids.insert(e.id);
        EXPECT_EQ(qvr::messageText(e.id), e.text) << e.id;
    }
    EXPECT_EQ(ids, expected);
    for (unsigned missing : {0u, 11000u, 11017u, 11018u, 11027u, 11056u, 11065u, 11100u, 11105u, 11501u, 11507u, 11509u, 4294967295u})
        EXPECT_EQ(qvr::messageText(missing), nullptr) << missing;
}

// The arguments callers pass: the conversions of each text, in order. Every
// other message takes none.
TEST(MessageTableTest, PlaceholdersMatchTheArgumentsCallersPass) {
    const std::pair<unsigned, const char*> withArguments[] = {
        {11002, "sd"}, {11003, "sd"}, {11004, "s"},  {11005, "s"},   {11007, "s"},  {11008, "s"},
        {11009, "ss"}, {11011, "s"},  {11012, "s"},  {11013, "s"},   {11014, "ss"}, {11015, "sss"},
        {11020, "ss"}, {11022, "s"},  {11024, "d"},  {11026, "s"},  {11064, "ds"},  {11102, "s"},  {11508, "s"},
    };
    std::set<unsigned> seen;
    for (auto [id, kinds] : withArguments) {
        seen.insert(id);
        const char16_t* text = qvr::messageText(id);
        ASSERT_NE(text, nullptr) << id;
        EXPECT_EQ(conversions(text), kinds) << id;
    }
    for (const qvr::MessageEntry& e : qvr::messageTable()) {
        if (!seen.count(e.id)) {
            EXPECT_EQ(conversions(e.text), "") << e.id;
        }
    }
}

// Every text survives the system code page: the user sees it through it.
TEST(MessageTableTest, TextsFitTheCodePage) {
    const qvr::CodePage* cp932 = qvr::codePageByName("CP932");
    ASSERT_NE(cp932, nullptr);
    for (const qvr::MessageEntry& e : qvr::messageTable()) {
        bool usedDefault = true;
        const std::string bytes = cp932->encode(e.text, &usedDefault);
        EXPECT_FALSE(usedDefault) << e.id;
        EXPECT_EQ(cp932->decode(bytes), std::u16string(e.text)) << e.id;
    }
}

}  // namespace
