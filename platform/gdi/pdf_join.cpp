// Joins PDF parts: each part's cross-reference table gives its objects,
// which are copied in file order with their references renumbered; the
// page tree is made anew.
#include "platform/gdi/pdf_join.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace qvr::gdi {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Bytes gathered before they are handed to the writer.
constexpr std::size_t kFlushBytes = 256 * 1024;
// How far from the end of a part its "startxref" may stand.
constexpr std::size_t kTailBytes = 1024;
// A cross-reference entry: ten digits, a space, five digits, a space, the
// kind and two end-of-line characters.
constexpr std::size_t kEntryBytes = 20;

bool isWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits as a number; nullopt when empty, not all digits or too large.
std::optional<std::size_t> number(std::string_view digits)
{
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    std::size_t v = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    return v;
}

struct Token {
    enum Kind { Number, Keyword, Name, String, DictOpen, DictClose, ArrayOpen, ArrayClose, Other } kind = Other;
    std::size_t begin = 0, end = 0;  // in the text lexed
};

// The tokens of PDF object syntax, from a position on. Strings and
// comments are stepped over as wholes.
class Lexer {
public:
    explicit Lexer(std::string_view text, std::size_t at = 0) : m_text(text), m_at(at) {}

    // The next token; false at the end of the text or on a string that
    // does not end (*broken then says so).
    bool next(Token* t, bool* broken)
    {
        *broken = false;
        for (;;) {
            while (m_at < m_text.size() && isWhite(m_text[m_at]))
                ++m_at;
            if (m_at >= m_text.size())
                return false;
            if (m_text[m_at] != '%')
                break;
            while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r')
                ++m_at;
        }
        t->begin = m_at;
        const char c = m_text[m_at];
        if (c == '(') {
            int depth = 0;
            for (; m_at < m_text.size(); ++m_at) {
                const char s = m_text[m_at];
                if (s == '\\') {
                    ++m_at;
                } else if (s == '(') {
                    ++depth;
                } else if (s == ')' && --depth == 0) {
                    break;
                }
            }
            if (m_at >= m_text.size()) {
                *broken = true;
                return false;
            }
            ++m_at;
            t->kind = Token::String;
        } else if (c == '<' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '<') {
            m_at += 2;
            t->kind = Token::DictOpen;
        } else if (c == '>' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '>') {
            m_at += 2;
            t->kind = Token::DictClose;
        } else if (c == '<') {
            const std::size_t close = m_text.find('>', m_at);
            if (close == std::string_view::npos) {
                *broken = true;
                return false;
            }
            m_at = close + 1;
            t->kind = Token::String;
        } else if (c == '[' || c == ']') {
            ++m_at;
            t->kind = c == '[' ? Token::ArrayOpen : Token::ArrayClose;
        } else if (c == '/') {
            ++m_at;
            while (m_at < m_text.size() && !isWhite(m_text[m_at]) && !isDelimiter(m_text[m_at]))
                ++m_at;
            t->kind = Token::Name;
        } else if (isDelimiter(c)) {
            ++m_at;
            t->kind = Token::Other;
        } else {
            while (m_at < m_text.size() && !isWhite(m_text[m_at]) && !isDelimiter(m_text[m_at]))
                ++m_at;
            t->kind = number(m_text.substr(t->begin, m_at - t->begin)) ? Token::Number : Token::Keyword;
        }
        t->end = m_at;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_at;
};

// An object of a part: its number, where it starts ("N 0 obj") and where
// the next one starts.
struct Object {
    std::size_t number = 0;
    std::size_t begin = 0, end = 0;
};

struct Part {
    const PdfPartSource* source = nullptr;
    std::vector<Object> objects;  // in file order
    // (number, place in objects), by number.
    std::vector<std::pair<std::size_t, std::size_t>> byNumber;
    // Each object's number in the joined file; 0 for one left out.
    std::vector<std::size_t> joined;
    std::size_t root = kNone, info = kNone, pageTree = kNone;
    std::vector<std::size_t> pages;  // page objects, in page order

    // The place of object n in objects; kNone when it has none.
    std::size_t place(std::size_t n) const
    {
        const auto it = std::lower_bound(byNumber.begin(), byNumber.end(), std::make_pair(n, std::size_t{0}));
        return it != byNumber.end() && it->first == n ? it->second : kNone;
    }
    const Object* find(std::size_t n) const
    {
        const std::size_t at = place(n);
        return at == kNone ? nullptr : &objects[at];
    }
    // Object n's number in the joined file; 0 when it has none.
    std::size_t joinedOf(std::size_t n) const
    {
        const std::size_t at = place(n);
        return at == kNone ? 0 : joined[at];
    }
};

std::string_view textOf(std::string_view text, const Token& t)
{
    return text.substr(t.begin, t.end - t.begin);
}

bool fail(std::string* error, std::size_t part, const std::string& why)
{
    if (error != nullptr)
        *error = "part " + std::to_string(part + 1) + ": " + why;
    return false;
}

// Reads an object's bytes into *text; *body is where its value starts,
// just after "N 0 obj". False when it cannot be read or does not start so.
bool readObject(const Part& part, const Object& o, std::string* text, std::size_t* body)
{
    if (o.end > part.source->size || !part.source->read(o.begin, o.end - o.begin, text) ||
        text->size() != o.end - o.begin)
        return false;
    Lexer head(*text);
    Token num, gen, obj;
    bool broken = false;
    if (!head.next(&num, &broken) || !head.next(&gen, &broken) || !head.next(&obj, &broken) || num.begin != 0 ||
        number(textOf(*text, num)) != o.number || textOf(*text, gen) != "0" || textOf(*text, obj) != "obj")
        return false;
    *body = obj.end;
    return true;
}

// The tokens of an object's value: up to its stream or "endobj".
bool valueTokens(std::string_view text, std::size_t body, std::vector<Token>* tokens)
{
    tokens->clear();
    Lexer lex(text, body);
    Token t;
    bool broken = false;
    while (lex.next(&t, &broken)) {
        const std::string_view word = textOf(text, t);
        if (t.kind == Token::Keyword && (word == "stream" || word == "endobj"))
            return true;
        tokens->push_back(t);
    }
    return !broken;
}

// The places of the keys of the outermost dictionary among tokens (the
// tokens right after its "<<" and its nested values skipped).
std::vector<std::size_t> topKeys(const std::vector<Token>& tokens)
{
    std::vector<std::size_t> keys;
    int depth = 0;
    bool key = true;  // the next token at depth 1 is a key
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token::Kind k = tokens[i].kind;
        if (depth == 1 && key && k == Token::Name) {
            keys.push_back(i);
            key = false;
            continue;
        }
        if (k == Token::DictOpen || k == Token::ArrayOpen) {
            ++depth;
        } else if (k == Token::DictClose || k == Token::ArrayClose) {
            if (--depth <= 0)
                break;
        }
        // A value ends at depth 1 with its last token; a reference's last
        // token is its "R".
        if (depth == 1 && !key && k != Token::DictOpen && k != Token::ArrayOpen) {
            const bool partOfReference =
                k == Token::Number && i + 1 < tokens.size() &&
                (tokens[i + 1].kind == Token::Number || tokens[i + 1].kind == Token::Keyword);
            if (!partOfReference)
                key = true;
        }
    }
    return keys;
}

// The object a key of the outermost dictionary refers to ("/Key N 0 R").
std::size_t referenceAt(std::string_view text, const std::vector<Token>& tokens, std::string_view key)
{
    for (std::size_t i : topKeys(tokens)) {
        if (textOf(text, tokens[i]) == key && i + 3 < tokens.size() && tokens[i + 1].kind == Token::Number &&
            tokens[i + 2].kind == Token::Number && textOf(text, tokens[i + 3]) == "R")
            return *number(textOf(text, tokens[i + 1]));
    }
    return kNone;
}

// The name a key of the outermost dictionary has ("/Type /Page"); empty
// when none.
std::string_view nameAt(std::string_view text, const std::vector<Token>& tokens, std::string_view key)
{
    for (std::size_t i : topKeys(tokens)) {
        if (textOf(text, tokens[i]) == key && i + 1 < tokens.size() && tokens[i + 1].kind == Token::Name)
            return textOf(text, tokens[i + 1]);
    }
    return {};
}

// Whether the outermost dictionary has key.
bool hasKey(std::string_view text, const std::vector<Token>& tokens, std::string_view key)
{
    for (std::size_t i : topKeys(tokens)) {
        if (textOf(text, tokens[i]) == key)
            return true;
    }
    return false;
}

// Reads a part's cross-reference table, trailer and page tree.
bool readPart(std::size_t which, const PdfPartSource& source, Part* part, std::string* error)
{
    part->source = &source;
    if (!source.read)
        return fail(error, which, "it cannot be read");
    const std::size_t tailFrom = source.size > kTailBytes ? source.size - kTailBytes : 0;
    std::string tail;
    if (!source.read(tailFrom, source.size - tailFrom, &tail) || tail.size() != source.size - tailFrom)
        return fail(error, which, "it cannot be read");
    const std::size_t sxAt = tail.rfind("startxref");
    if (sxAt == std::string::npos)
        return fail(error, which, "no startxref at its end");
    const std::size_t sx = tailFrom + sxAt;
    Lexer after(tail, sxAt + 9);
    Token t;
    bool broken = false;
    if (!after.next(&t, &broken) || t.kind != Token::Number)
        return fail(error, which, "startxref gives no offset");
    const std::size_t xref = *number(textOf(tail, t));
    std::string table;
    if (xref >= sx || !source.read(xref, sx - xref, &table) || table.size() != sx - xref ||
        table.compare(0, 4, "xref") != 0)
        return fail(error, which, "no cross-reference table where startxref says");

    // Subsections of entries, then the trailer.
    Lexer lex(table, 4);
    std::vector<std::pair<std::size_t, std::size_t>> used;  // number, offset
    for (;;) {
        if (!lex.next(&t, &broken))
            return fail(error, which, "the cross-reference table has no trailer");
        if (t.kind == Token::Keyword && textOf(table, t) == "trailer")
            break;
        Token count;
        if (t.kind != Token::Number || !lex.next(&count, &broken) || count.kind != Token::Number)
            return fail(error, which, "a cross-reference subsection has no first number and count");
        const std::size_t first = *number(textOf(table, t));
        const std::size_t n = *number(textOf(table, count));
        std::size_t at = count.end;
        while (at < table.size() && isWhite(table[at]))
            ++at;
        if (n > (table.size() - at) / kEntryBytes)
            return fail(error, which, "a cross-reference subsection runs past the table");
        for (std::size_t i = 0; i < n; ++i, at += kEntryBytes) {
            const std::string_view entry = std::string_view(table).substr(at, kEntryBytes);
            const auto offset = number(entry.substr(0, 10));
            const auto generation = number(entry.substr(11, 5));
            if (!offset || !generation || entry[10] != ' ' || entry[16] != ' ' ||
                (entry[17] != 'n' && entry[17] != 'f'))
                return fail(error, which, "a cross-reference entry is malformed");
            if (entry[17] == 'f')
                continue;
            if (*generation != 0)
                return fail(error, which, "an object has a generation other than 0");
            used.emplace_back(first + i, *offset);
        }
        lex = Lexer(table, at);
    }
    std::vector<Token> trailer;
    for (int depth = 0; lex.next(&t, &broken);) {
        trailer.push_back(t);
        if (t.kind == Token::DictOpen || t.kind == Token::ArrayOpen)
            ++depth;
        else if ((t.kind == Token::DictClose || t.kind == Token::ArrayClose) && --depth <= 0)
            break;
    }

    // Objects in file order; each runs to the start of the next one, the
    // last to the table.
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    part->objects.reserve(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        Object o;
        o.number = used[i].first;
        o.begin = used[i].second;
        o.end = i + 1 < used.size() ? used[i + 1].second : xref;
        if (o.begin >= o.end || o.end > xref)
            return fail(error, which, "two objects at one offset, or one past the table");
        part->byNumber.emplace_back(o.number, part->objects.size());
        part->objects.push_back(o);
    }
    std::sort(part->byNumber.begin(), part->byNumber.end());
    for (std::size_t i = 1; i < part->byNumber.size(); ++i) {
        if (part->byNumber[i].first == part->byNumber[i - 1].first)
            return fail(error, which, "object " + std::to_string(part->byNumber[i].first) + " is listed twice");
    }

    // The catalogue, its page tree and the tree's kids.
    auto find = [&](std::size_t n) { return part->find(n); };
    // An encrypted part, or one updated after it was written, is not one
    // of Qt's own.
    if (hasKey(table, trailer, "/Encrypt") || hasKey(table, trailer, "/Prev"))
        return fail(error, which, "it is encrypted or has an update");
    part->root = referenceAt(table, trailer, "/Root");
    part->info = referenceAt(table, trailer, "/Info");
    const Object* root = find(part->root);
    std::string text;
    std::size_t body = 0;
    std::vector<Token> tokens;
    if (root == nullptr || !readObject(*part, *root, &text, &body) || !valueTokens(text, body, &tokens))
        return fail(error, which, "the trailer names no catalogue");
    part->pageTree = referenceAt(text, tokens, "/Pages");
    const Object* tree = find(part->pageTree);
    if (tree == nullptr || part->pageTree == part->root || part->pageTree == part->info ||
        !readObject(*part, *tree, &text, &body) || !valueTokens(text, body, &tokens))
        return fail(error, which, "the catalogue names no page tree of its own");
    // What a page tree node passes on to its pages would be lost with it.
    for (const char* inherited : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
        if (hasKey(text, tokens, inherited))
            return fail(error, which, std::string("the page tree gives its pages ") + inherited);
    }
    std::size_t i = tokens.size();
    for (std::size_t k : topKeys(tokens)) {
        if (textOf(text, tokens[k]) == "/Kids" && k + 1 < tokens.size() && tokens[k + 1].kind == Token::ArrayOpen) {
            i = k;
            break;
        }
    }
    if (i + 1 >= tokens.size())
        return fail(error, which, "the page tree has no kids");
    std::unordered_set<std::size_t> kids;
    for (i += 2; i < tokens.size() && tokens[i].kind != Token::ArrayClose; i += 3) {
        if (i + 2 >= tokens.size() || tokens[i].kind != Token::Number || tokens[i + 1].kind != Token::Number ||
            textOf(text, tokens[i + 2]) != "R")
            return fail(error, which, "the page tree's kids are not references");
        const std::size_t kid = *number(textOf(text, tokens[i]));
        if (find(kid) == nullptr || kid == part->pageTree || kid == part->root || kid == part->info ||
            !kids.insert(kid).second)
            return fail(error, which, "a kid of the page tree is not an object of its own, or comes twice");
        part->pages.push_back(kid);
    }
    if (i >= tokens.size())
        return fail(error, which, "the page tree's kids do not end");
    return true;
}

// Bytes gathered for the writer, counting where each object starts.
class Output {
public:
    explicit Output(const std::function<bool(std::string_view)>& write) : m_write(write) {}

    void put(std::string_view s)
    {
        m_buffer.append(s);
        m_written += s.size();
        if (m_buffer.size() >= kFlushBytes)
            flush();
    }
    void putNumber(std::size_t n)
    {
        char digits[24];
        const int k = std::snprintf(digits, sizeof digits, "%zu", n);
        put(std::string_view(digits, static_cast<std::size_t>(k)));
    }
    std::size_t written() const { return m_written; }
    bool flush()
    {
        if (m_ok && !m_buffer.empty())
            m_ok = m_write(m_buffer);
        m_buffer.clear();
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    const std::function<bool(std::string_view)>& m_write;
    std::string m_buffer;
    std::size_t m_written = 0;
    bool m_ok = true;
};

// Whether a name token is a font subset's name: "/" and a tag of six
// capital letters and "+" before the font's own name.
bool isSubsetName(std::string_view name)
{
    if (name.size() < 9 || name[0] != '/' || name[7] != '+')
        return false;
    return std::all_of(name.begin() + 1, name.begin() + 7, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The subset tags of the joined file. Qt makes a part's tags from its
// object numbers, so two parts can give one tag to subsets of a font that
// hold different glyphs; readers that know fonts by name would then take
// one subset for the other. The first part keeps its tags; each tag of a
// later part gets a new one that no other subset has.
class SubsetTags {
public:
    void keep(std::string_view tag) { m_used.emplace(tag); }

    const std::string& renamed(std::size_t part, std::string_view tag)
    {
        std::string key = std::to_string(part) + ":" + std::string(tag);
        const auto it = m_given.find(key);
        if (it != m_given.end())
            return it->second;
        std::string fresh;
        do {
            fresh.assign(6, 'A');
            std::size_t n = m_next++;
            for (std::size_t i = 0; i < 6; ++i, n /= 26)
                fresh[i] = static_cast<char>('A' + n % 26);
        } while (m_used.count(fresh) != 0);
        m_used.insert(fresh);
        return m_given.emplace(std::move(key), std::move(fresh)).first->second;
    }

private:
    std::unordered_set<std::string> m_used;
    std::unordered_map<std::string, std::string> m_given;
    std::size_t m_next = 0;
};

// Copies an object's value with every reference "N 0 R" given its joined
// number and every subset tag its joined tag; what follows the value (a
// stream, "endobj") goes as it is. False, with *why, on a reference to an
// object the part has not or a string that does not end.
bool copyObject(std::string_view text, std::size_t body, std::size_t joined, std::size_t which, const Part& part,
                SubsetTags* tags, Output* out, std::string* why)
{
    out->putNumber(joined);
    out->put(" 0 obj");
    Lexer lex(text, body);
    Token t;
    Token before[2];
    int known = 0;  // tokens in before (up to 2)
    std::size_t copied = body;
    bool broken = false;
    while (lex.next(&t, &broken)) {
        const std::string_view word = textOf(text, t);
        if (t.kind == Token::Keyword && (word == "stream" || word == "endobj"))
            break;
        if (t.kind == Token::Keyword && word == "R" && known == 2 && before[0].kind == Token::Number &&
            before[1].kind == Token::Number) {
            const std::string_view old = textOf(text, before[0]);
            const std::size_t now = textOf(text, before[1]) == "0" ? part.joinedOf(*number(old)) : 0;
            if (now == 0) {
                *why = "a reference to " + std::string(old) + " " + std::string(textOf(text, before[1])) +
                       ", an object it has not";
                return false;
            }
            out->put(text.substr(copied, before[0].begin - copied));
            out->putNumber(now);
            copied = before[0].end;
        } else if (t.kind == Token::Name && isSubsetName(word)) {
            const std::string_view tag = word.substr(1, 6);
            if (which == 0) {
                tags->keep(tag);
            } else {
                out->put(text.substr(copied, t.begin + 1 - copied));
                out->put(tags->renamed(which, tag));
                copied = t.begin + 7;
            }
        }
        before[0] = before[1];
        before[1] = t;
        known = std::min(known + 1, 2);
    }
    if (broken) {
        *why = "a string that does not end";
        return false;
    }
    out->put(text.substr(copied));
    return true;
}

}  // namespace

PdfPartSource PdfPartOfBytes(std::string_view bytes)
{
    PdfPartSource source;
    source.size = bytes.size();
    source.read = [bytes](std::size_t offset, std::size_t length, std::string* out) {
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;
        out->assign(bytes.substr(offset, length));
        return true;
    };
    return source;
}

bool JoinPdfParts(const std::vector<PdfPartSource>& parts, const std::vector<PdfPagePlace>& order,
                  const std::function<bool(std::string_view)>& write, std::string* error)
{
    if (parts.empty()) {
        if (error != nullptr)
            *error = "no parts";
        return false;
    }
    std::vector<Part> read(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (!readPart(k, parts[k], &read[k], error))
            return false;
    }

    // Every page of every part once.
    std::size_t total = 0;
    std::vector<std::vector<bool>> placed(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        placed[k].assign(read[k].pages.size(), false);
        total += read[k].pages.size();
    }
    for (const PdfPagePlace& p : order) {
        if (p.part >= parts.size() || p.page >= placed[p.part].size() || placed[p.part][p.page])
            return fail(error, p.part < parts.size() ? p.part : 0, "the order names a page it has not, or one twice");
        placed[p.part][p.page] = true;
    }
    if (order.size() != total) {
        if (error != nullptr)
            *error = "the order leaves out pages";
        return false;
    }

    // Joined numbers: 1 is the new page tree; then each part's objects in
    // file order, but for the page trees and for the catalogues and the
    // information of the parts after the first.
    std::size_t next = 2;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Part& p = read[k];
        p.joined.assign(p.objects.size(), 0);
        for (std::size_t i = 0; i < p.objects.size(); ++i) {
            const std::size_t n = p.objects[i].number;
            if (n == p.pageTree)
                p.joined[i] = 1;
            else if (k == 0 || (n != p.root && n != p.info))
                p.joined[i] = next++;
        }
    }

    Output out(write);
    SubsetTags tags;
    std::vector<std::size_t> offsets(next, 0);
    std::string text;
    std::size_t body = 0;
    std::vector<Token> tokens;
    for (std::size_t k = 0; k < parts.size() && out.ok(); ++k) {
        const Part& p = read[k];
        // The first part's header (the version and its binary comment line).
        if (k == 0 && !p.objects.empty()) {
            if (!parts[0].read(0, p.objects.front().begin, &text) || text.size() != p.objects.front().begin)
                return fail(error, 0, "its header cannot be read");
            out.put(text);
        }
        const std::unordered_set<std::size_t> pages(p.pages.begin(), p.pages.end());
        for (std::size_t i = 0; i < p.objects.size(); ++i) {
            const Object& o = p.objects[i];
            const std::size_t joined = p.joined[i];
            if (joined <= 1)
                continue;
            if (!readObject(p, o, &text, &body))
                return fail(error, k, "object " + std::to_string(o.number) + " is not where the table says");
            if (pages.count(o.number) != 0 &&
                (!valueTokens(text, body, &tokens) || nameAt(text, tokens, "/Type") != "/Page"))
                return fail(error, k, "a kid of the page tree is not a page");
            offsets[joined] = out.written();
            std::string why;
            if (!copyObject(text, body, joined, k, p, &tags, &out, &why))
                return fail(error, k, "object " + std::to_string(o.number) + " has " + why);
            if (!out.ok())
                break;
        }
    }
    offsets[1] = out.written();
    out.put("1 0 obj\n<<\n/Type /Pages\n/Kids\n[\n");
    for (const PdfPagePlace& place : order) {
        out.putNumber(read[place.part].joinedOf(read[place.part].pages[place.page]));
        out.put(" 0 R\n");
    }
    out.put("]\n/Count ");
    out.putNumber(order.size());
    out.put("\n>>\nendobj\n");

    const std::size_t xref = out.written();
    out.put("xref\n0 ");
    out.putNumber(next);
    out.put("\n0000000000 65535 f \n");
    for (std::size_t n = 1; n < next; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
        out.put(entry);
    }
    out.put("trailer\n<<\n/Size ");
    out.putNumber(next);
    if (const std::size_t info = read[0].joinedOf(read[0].info); info > 1) {
        out.put("\n/Info ");
        out.putNumber(info);
        out.put(" 0 R");
    }
    out.put("\n/Root ");
    out.putNumber(read[0].joinedOf(read[0].root));
    out.put(" 0 R\n>>\nstartxref\n");
    out.putNumber(xref);
    out.put("\n%%EOF\n");
    if (!out.flush()) {
        if (error != nullptr)
            *error = "the joined file cannot be written";
        return false;
    }
    return true;
}

}  // namespace qvr::gdi
