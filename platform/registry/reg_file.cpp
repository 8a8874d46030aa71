#include "platform/registry/reg_file.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/registry/registry.h"
#include "platform/text/numbers.h"

namespace qvr::reg {
namespace {

char16_t foldUnit(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c; }

// ---- UTF-8 <-> UTF-16, strict ------------------------------------------------

// Decodes UTF-8; false for any malformed, overlong or surrogate sequence.
bool decodeUtf8(std::string_view s, std::u16string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
        else return false;
        if (s.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n + 1;
    }
    return true;
}

void putUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Encodes UTF-16; a lone surrogate becomes U+FFFD. Returns false when one
// was met (callers that must be lossless then choose another form).
bool encodeUtf8(std::u16string_view s, std::string& out) {
    bool exact = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
            exact = false;
        }
        putUtf8(c, out);
    }
    return exact;
}

// ---- reading -----------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Up to 8 hex digits as a number; false for anything else.
bool parseHexNumber(std::string_view s, std::uint32_t* out) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        int d = hexDigitValue(c);
        if (d < 0) return false;
        v = (v << 4) | std::uint32_t(d);
    }
    *out = v;
    return true;
}

// A comma-separated byte list "01,ab, ff"; an empty list is valid and one
// trailing comma is tolerated.
bool parseHexBytes(std::string_view s, std::vector<std::uint8_t>& out) {
    out.clear();
    s = trim(s);
    if (s.empty()) return true;
    if (s.back() == ',') s.remove_suffix(1);
    while (true) {
        std::size_t comma = s.find(',');
        std::string_view tok = trim(s.substr(0, comma));
        if (tok.empty() || tok.size() > 2) return false;
        int hi = hexDigitValue(tok[0]);
        int lo = tok.size() == 2 ? hexDigitValue(tok[1]) : 0;
        if (hi < 0 || lo < 0) return false;
        if (out.size() >= kMaxValueBytes) return false;
        out.push_back(std::uint8_t(tok.size() == 2 ? (hi << 4) | lo : hi));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// A quoted name or string starting at s[0] == '"'. The editor escapes only
// the backslash and the quotation mark; any other backslash stands for
// itself. *rest receives what follows the closing quote.
bool parseQuoted(std::string_view s, std::string& text, std::string_view* rest) {
    text.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            *rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) c = s[++i];
        text.push_back(c);
    }
    return false;
}

std::vector<std::uint8_t> utf16Bytes(std::u16string_view s, bool withNul) {
    std::vector<std::uint8_t> b;
    b.reserve((s.size() + 1) * 2);
    for (char16_t c : s) {
        b.push_back(std::uint8_t(c & 0xFF));
        b.push_back(std::uint8_t(c >> 8));
    }
    if (withNul) {
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

bool hasControl(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c < 0x20; });
}

class Reader {
public:
    Reader(std::string_view text, std::u16string_view rootName, Key& root) : text_(text), rootName_(rootName), root_(root) {}

    ParseResult run() {
        std::string_view line;
        bool first = true;
        while (nextLine(&line)) {
            std::string_view t = trim(line);
            if (first && !t.empty()) {
                first = false;
                if (t == "Windows Registry Editor Version 5.00" || t == "REGEDIT4") continue;
            }
            if (t.empty() || t.front() == ';') continue;
            bool ok;
            if (t.front() == '[') ok = section(t);
            else if (t.front() == '"' || t.front() == '@') ok = value(t);
            else ok = false;
            if (!ok) ++result_.skippedLines;
        }
        // Subkeys were appended as the file named them; put each list in
        // order once, instead of inserting every key at its place.
        for (auto& entry : children_)
            std::sort(entry.first->subkeys.begin(), entry.first->subkeys.end(),
                      [](const std::unique_ptr<Key>& a, const std::unique_ptr<Key>& b) { return compareNames(a->name, b->name) < 0; });
        return result_;
    }

private:
    bool nextLine(std::string_view* line) {
        if (pos_ >= text_.size()) return false;
        std::size_t nl = text_.find('\n', pos_);
        if (nl == std::string_view::npos) nl = text_.size();
        *line = text_.substr(pos_, nl - pos_);
        pos_ = nl + 1;
        return true;
    }

    bool section(std::string_view t) {
        current_ = nullptr;  // values after a bad header belong nowhere
        if (t.back() != ']' || t.size() < 2) return false;
        std::string_view inner = t.substr(1, t.size() - 2);
        if (!inner.empty() && inner.front() == '-') return false;  // a deletion: not part of a stored tree
        std::u16string path;
        if (!decodeUtf8(inner, path)) return false;
        std::vector<std::u16string_view> levels;
        std::u16string_view rest(path);
        while (true) {
            std::size_t bs = rest.find(u'\\');
            levels.push_back(rest.substr(0, bs));
            if (bs == std::u16string_view::npos) break;
            rest.remove_prefix(bs + 1);
        }
        if (!sameName(levels[0], rootName_) || levels.size() - 1 > kMaxDepth) return false;
        for (std::size_t i = 1; i < levels.size(); ++i)
            if (!validKeyName(levels[i])) return false;
        Key* k = &root_;
        for (std::size_t i = 1; i < levels.size(); ++i) k = child(k, levels[i]);
        current_ = k;
        return true;
    }

    bool value(std::string_view t) {
        if (!current_) return false;
        std::u16string name;
        std::string_view rest;
        if (t.front() == '@') {
            rest = t.substr(1);
        } else {
            std::string raw;
            if (!parseQuoted(t, raw, &rest) || !decodeUtf8(raw, name) || !validValueName(name)) return false;
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') return false;
        rest = trim(rest.substr(1));

        std::uint32_t type;
        std::vector<std::uint8_t> data;
        if (!rest.empty() && rest.front() == '"') {
            std::string raw;
            std::string_view after;
            std::u16string text;
            if (!parseQuoted(rest, raw, &after) || !trim(after).empty() || !decodeUtf8(raw, text)) return false;
            if (text.size() * 2 + 2 > kMaxValueBytes) return false;
            type = REG_SZ;
            data = utf16Bytes(text, true);
        } else if (startsWithNoCase(rest, "dword:")) {
            std::uint32_t v;
            if (!parseHexNumber(trim(rest.substr(6)), &v)) return false;
            type = REG_DWORD;
            data = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        } else if (startsWithNoCase(rest, "hex")) {
            std::string_view form = rest.substr(3);
            type = REG_BINARY;
            if (!form.empty() && form.front() == '(') {
                std::size_t close = form.find(')');
                if (close == std::string_view::npos || !parseHexNumber(form.substr(1, close - 1), &type)) return false;
                form.remove_prefix(close + 1);
            }
            if (form.empty() || form.front() != ':') return false;
            std::string bytes;
            if (!gatherContinued(form.substr(1), bytes) || !parseHexBytes(bytes, data)) return false;
        } else {
            return false;  // "-" (deletion) and unknown forms
        }
        setValue(current_, name, type, std::move(data));
        return true;
    }

    // A file may name any number of keys and values in any order: they are
    // found through hash indexes by their folded names, so that reading
    // stays near linear (a sorted insert or a linear search per line would
    // take minutes for a few megabytes of text).
    static std::u16string folded(std::u16string_view n) {
        std::u16string f(n);
        for (char16_t& c : f) c = foldUnit(c);
        return f;
    }

    // The subkey n of parent (the first spelling of a name is kept).
    Key* child(Key* parent, std::u16string_view n) {
        auto [it, fresh] = children_[parent].try_emplace(folded(n), nullptr);
        if (fresh) {
            auto k = std::make_unique<Key>();
            k->name.assign(n);
            it->second = k.get();
            parent->subkeys.push_back(std::move(k));
        }
        return it->second;
    }

    // As Key::setValue: a value keeps the place and spelling of its first line.
    void setValue(Key* key, std::u16string_view n, std::uint32_t type, std::vector<std::uint8_t> data) {
        auto [it, fresh] = values_[key].try_emplace(folded(n), key->values.size());
        if (fresh) {
            key->values.emplace_back();
            key->values.back().name.assign(n);
        }
        Value& v = key->values[it->second];
        v.type = type;
        v.data = std::move(data);
    }

    // Joins hex data continued over lines ending in a backslash.
    bool gatherContinued(std::string_view first, std::string& out) {
        std::string_view part = trim(first);
        while (true) {
            bool more = !part.empty() && part.back() == '\\';
            if (more) part.remove_suffix(1);
            out.append(part);
            if (out.size() > kMaxValueBytes * 4) return false;
            if (!more) return true;
            std::string_view next;
            if (!nextLine(&next)) return true;
            part = trim(next);
        }
    }

    std::string_view text_;
    std::u16string_view rootName_;
    Key& root_;
    Key* current_ = nullptr;
    std::size_t pos_ = 0;
    ParseResult result_;
    // Every key made by this reader (the root starts empty) and its
    // subkeys and values by folded name.
    std::unordered_map<Key*, std::unordered_map<std::u16string, Key*>> children_;
    std::unordered_map<Key*, std::unordered_map<std::u16string, std::size_t>> values_;
};

// ---- writing -----------------------------------------------------------------

void putQuoted(std::u16string_view s, std::string& out) {
    out.push_back('"');
    std::string u;
    encodeUtf8(s, u);
    for (char c : u) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void putHex(const std::vector<std::uint8_t>& data, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xF]);
    }
}

// A REG_SZ value that reads back exactly from the quoted form: whole
// UTF-16 units, one NUL at the end and none before, no control characters
// and no lone surrogates.
bool quotable(const Value& v, std::u16string* text) {
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
    std::size_t n = v.data.size() / 2 - 1;
    if (v.data[n * 2] || v.data[n * 2 + 1]) return false;
    text->resize(n);
    for (std::size_t i = 0; i < n; ++i) (*text)[i] = char16_t(v.data[i * 2] | (v.data[i * 2 + 1] << 8));
    if (hasControl(*text)) return false;
    std::string probe;
    return encodeUtf8(*text, probe);
}

void putValue(const Value& v, std::string& out) {
    if (v.name.empty()) out.push_back('@');
    else putQuoted(v.name, out);
    out.push_back('=');
    std::u16string text;
    char buf[32];
    if (quotable(v, &text)) {
        putQuoted(text, out);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        std::uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (std::uint32_t(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out.append(buf);
    } else {
        if (v.type == REG_BINARY) {
            out.append("hex:");
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
            out.append(buf);
        }
        putHex(v.data, out);
    }
    out.push_back('\n');
}

void putKey(const Key& k, std::string& path, bool isRoot, std::string& out) {
    if (!isRoot || !k.values.empty()) {
        out.append("\n[").append(path).append("]\n");
        for (const Value& v : k.values) putValue(v, out);
    }
    for (const auto& sub : k.subkeys) {
        std::size_t len = path.size();
        path.push_back('\\');
        encodeUtf8(sub->name, path);
        putKey(*sub, path, false, out);
        path.resize(len);
    }
}

}  // namespace

int compareNames(std::u16string_view a, std::u16string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = foldUnit(a[i]), y = foldUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool validKeyName(std::u16string_view n) {
    return !n.empty() && n.size() <= kMaxKeyNameLen && n.find(u'\\') == std::u16string_view::npos && !hasControl(n);
}

bool validValueName(std::u16string_view n) { return n.size() <= kMaxValueNameLen && !hasControl(n); }

Key* Key::findSubkey(std::u16string_view n) const {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const std::unique_ptr<Key>& k, std::u16string_view x) { return compareNames(k->name, x) < 0; });
    return (it != subkeys.end() && sameName((*it)->name, n)) ? it->get() : nullptr;
}

Key* Key::subkey(std::u16string_view n, bool* created) {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const std::unique_ptr<Key>& k, std::u16string_view x) { return compareNames(k->name, x) < 0; });
    if (it != subkeys.end() && sameName((*it)->name, n)) {
        if (created) *created = false;
        return it->get();
    }
    auto k = std::make_unique<Key>();
    k->name.assign(n);
    Key* raw = k.get();
    subkeys.insert(it, std::move(k));
    if (created) *created = true;
    return raw;
}

bool Key::removeSubkey(std::u16string_view n) {
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
        if (sameName((*it)->name, n)) {
            subkeys.erase(it);
            return true;
        }
    }
    return false;
}

Value* Key::findValue(std::u16string_view n) {
    for (Value& v : values)
        if (sameName(v.name, n)) return &v;
    return nullptr;
}

const Value* Key::findValue(std::u16string_view n) const { return const_cast<Key*>(this)->findValue(n); }

void Key::setValue(std::u16string_view n, std::uint32_t type, std::vector<std::uint8_t> data) {
    Value* v = findValue(n);
    if (!v) {
        values.emplace_back();
        v = &values.back();
        v->name.assign(n);
    }
    v->type = type;
    v->data = std::move(data);
}

bool Key::removeValue(std::u16string_view n) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (sameName(it->name, n)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

ParseResult parseRegText(std::string_view bytes, std::u16string_view rootName, Key& root) {
    root.values.clear();
    root.subkeys.clear();
    std::string converted;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        encodeUtf8(units, converted);
        bytes = converted;
    }
    return Reader(bytes, rootName, root).run();
}

std::string writeRegText(const Key& root, std::u16string_view rootName) {
    // UTF-8 text; the Windows editor would write UTF-16 here.
    std::string out = "Windows Registry Editor Version 5.00\n";
    std::string path;
    encodeUtf8(rootName, path);
    putKey(root, path, true, out);
    return out;
}

}  // namespace qvr::reg
