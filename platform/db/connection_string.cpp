/*
 * Turns a caller's connection string into the one the ODBC driver manager receives, and hides
 * passwords in strings meant for display. Both rest on parseConnectionString, which yields
 * unquoted values together with their offsets in the original text: lookups use the values, while
 * masking and the removal of Provider cut the text by the offsets. toDriverConnection collects the
 * passwords first, then chooses by provider whether to pass the text through, strip it, or build a
 * new string around an Access file it has checked. The caller must keep the resulting
 * DriverConnection alive while the driver connects, because it may own the open file.
 */
#include "platform/db/connection_string.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fs/file_open.h"
#include "platform/fs/path_lookup.h"
#include "platform/text/codepage.h"
#include "platform/text/u16format.h"

namespace qvr::db {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Folds A to Z only, so keys and provider names match independently of the locale; other letters
// must be identical.
bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (asciiLower(a[k]) != asciiLower(b[k])) return false;
    return true;
}

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool containsNoCase(std::u16string_view text, std::u16string_view part) {
    for (std::size_t k = 0; k + part.size() <= text.size(); ++k)
        if (equalsNoCase(text.substr(k, part.size()), part)) return true;
    return false;
}

std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Returns a pointer into attrs, valid while that vector is unchanged, or null when no key matches.
const ConnectionAttribute* find(const std::vector<ConnectionAttribute>& attrs, std::u16string_view key) {
    const ConnectionAttribute* found = nullptr;
    for (const ConnectionAttribute& a : attrs)
        if (equalsNoCase(a.key, key)) found = &a;  // the last one counts
    return found;
}

bool isJetProvider(std::u16string_view provider) {
    return startsWithNoCase(provider, u"Microsoft.Jet.OLEDB.") || startsWithNoCase(provider, u"Microsoft.ACE.OLEDB.");
}

}  // namespace

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken, and other is emptied
        // so that one holder closes it. The self check keeps an object from closing the descriptor
        // it is about to keep.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::u16string odbcAttributeValue(std::u16string_view value) {
    // An empty value counts as bare, which also guards front() and back(). For example, "a;b"
    // becomes "{a;b}" and "a}b" becomes "{a}}b}"; an opening brace is not doubled because a reader
    // looks just for the closing one.
    const bool bare = value.find_first_of(u";{}") == std::u16string_view::npos &&
                      (value.empty() || (!isBlank(value.front()) && !isBlank(value.back())));
    if (bare) return std::u16string(value);
    std::u16string out = u"{";
    for (char16_t c : value) {
        out.push_back(c);
        if (c == u'}') out.push_back(u'}');
    }
    out.push_back(u'}');
    return out;
}

namespace {

ErrorRecord layerError(std::u16string description) { return ErrorRecord{std::move(description), kLayerErrorSource, {}, {}}; }

bool isOdbcProvider(std::u16string_view provider) {
    return equalsNoCase(provider, u"MSDASQL") || startsWithNoCase(provider, u"MSDASQL.");
}

// A DSN or DRIVER key with an empty value does not count, so such a string falls back to its
// Extended Properties.
bool namesOdbcSource(const std::vector<ConnectionAttribute>& attrs) {
    for (const ConnectionAttribute& a : attrs)
        if ((equalsNoCase(a.key, u"DSN") || equalsNoCase(a.key, u"DRIVER")) && !a.value.empty()) return true;
    return false;
}

// The ODBC part of an MSDASQL string: the string without its Provider
// attribute when it names a DSN or a driver itself, else the Extended
// Properties when they do. False when neither does.
bool odbcPart(std::u16string_view text, const std::vector<ConnectionAttribute>& attrs, std::u16string* odbc) {
    if (namesOdbcSource(attrs)) {
        odbc->clear();
        // Copies the stretches between Provider attributes, so quoting and spacing of the rest
        // stay as written. In "Provider=MSDASQL;DSN=x" the attribute spans 0 to 16, from becomes
        // 17, and the result is "DSN=x". Repeated Provider attributes are all cut out.
        std::size_t from = 0;
        for (const ConnectionAttribute& a : attrs) {
            if (!equalsNoCase(a.key, u"Provider")) continue;
            odbc->append(text.substr(from, a.begin - from));
            from = a.end < text.size() ? a.end + 1 : a.end;  // with its ';'
        }
        odbc->append(text.substr(from));
        return true;
    }
    const ConnectionAttribute* extended = find(attrs, u"Extended Properties");
    // The value has already lost its outer quotes, so it can be parsed as a connection string in
    // its own right.
    if (extended && namesOdbcSource(parseConnectionString(extended->value))) {
        *odbc = extended->value;
        return true;
    }
    return false;
}

// The Access file of a Jet string as an operating-system path.
bool accessFile(std::u16string_view dataSource, std::string* osPath, ErrorRecord* error) {
    // An absolute path, or a relative one that exists, is used unchanged. When the lookup finds
    // nothing, the path also stays as given, so the open below fails and supplies the reason.
    const std::string asGiven = osPathFromUtf16(dataSource);
    std::string path = asGiven;
    if (!pathExists(path, PathKind::kFile) && !path.empty() && path.front() != '/') {
        std::string found;
        if (findPathNoCase("", path, PathKind::kFile, &found)) path = found;
    }
    // Opened just to learn whether the file can be read; the handle is closed again and the path
    // is what the caller gets.
    std::FILE* f = path.empty() ? nullptr : openFileOs(path, "rb");
    if (!f) {
        // An empty path never reaches the open call, so errno would mean nothing and ENOENT stands
        // in. Otherwise errno is saved before the formatting calls can change it.
        const int err = path.empty() ? ENOENT : errno;
        *error = layerError(u16format(u"The Access file \"%s\" cannot be opened: %s", std::u16string(dataSource).c_str(),
                                      utf8ToUtf16(std::strerror(err)).c_str()));
        return false;
    }
    std::fclose(f);
    *osPath = path;
    return true;
}

}  // namespace

std::vector<ConnectionAttribute> parseConnectionString(std::u16string_view text) {
    std::vector<ConnectionAttribute> attrs;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    // Each round consumes one part of the text. For "PWD = abc ;" it gives the key "PWD",
    // valueBegin 6, valueEnd 9 and end 10, the offset of the ';'.
    while (pos < n) {
        while (pos < n && (isBlank(text[pos]) || text[pos] == u';')) ++pos;
        if (pos >= n) break;
        const std::size_t keyBegin = pos;
        while (pos < n && text[pos] != u'=' && text[pos] != u';') ++pos;
        // pos rests on the ';' or the end here, and the skipping loop at the top of the next round
        // moves past it.
        if (pos >= n || text[pos] == u';') continue;  // no '=': passed over
        ConnectionAttribute a;
        a.begin = keyBegin;
        a.key = std::u16string(trim(text.substr(keyBegin, pos - keyBegin)));
        ++pos;  // '='
        while (pos < n && isBlank(text[pos]) ) ++pos;
        a.valueBegin = pos;
        if (pos < n && (text[pos] == u'"' || text[pos] == u'\'' || text[pos] == u'{')) {
            const char16_t open = text[pos];
            const char16_t close = open == u'{' ? u'}' : open;
            ++pos;
            bool closed = false;
            while (pos < n) {
                if (text[pos] == close) {
                    // A doubled closing character is data and both units are consumed, so "a""b"
                    // in double quotes reads as a"b. For braces just '}' is doubled; a '{' inside
                    // is an ordinary character.
                    if (pos + 1 < n && text[pos + 1] == close) {
                        a.value.push_back(close);
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                a.value.push_back(text[pos++]);
            }
            // Taken right after the closing quote, before stray text is skipped, so that a
            // replacement covers the quotes but not what follows them.
            a.valueEnd = pos;
            if (closed)
                while (pos < n && text[pos] != u';') ++pos;
        } else {
            // In an unquoted value, blanks inside are kept and those at its end are dropped from
            // both the value and valueEnd.
            const std::size_t begin = pos;
            while (pos < n && text[pos] != u';') ++pos;
            std::u16string_view raw = text.substr(begin, pos - begin);
            while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
            a.value = std::u16string(raw);
            a.valueEnd = begin + raw.size();
        }
        a.end = pos;
        // A part such as "=x" has no key and leaves no attribute.
        if (!a.key.empty()) attrs.push_back(std::move(a));
    }
    return attrs;
}

// The substring test also catches longer keys such as "Jet OLEDB:Database Password", whereas PWD
// must match as a whole.
bool isPasswordKey(std::u16string_view key) { return equalsNoCase(key, u"PWD") || containsNoCase(key, u"password"); }

// Looks at the top-level attributes and does not open Extended Properties; repeated values are
// returned as often as they occur.
std::vector<std::u16string> connectionSecrets(std::u16string_view text) {
    std::vector<std::u16string> secrets;
    for (const ConnectionAttribute& a : parseConnectionString(text))
        if (isPasswordKey(a.key) && !a.value.empty()) secrets.push_back(a.value);
    return secrets;
}

namespace {

// The text with its password values masked; with extended, the passwords of
// an Extended Properties value as well (one level only: a nested one is
// not handed on, and hostile text cannot make the masking recurse deeply).
std::u16string maskPasswords(std::u16string_view text, bool extended) {
    std::u16string out(text);
    const std::vector<ConnectionAttribute> attrs = parseConnectionString(text);
    // Works from the last attribute to the first: a replacement may change the length of the text,
    // and offsets of attributes further left stay valid. The test on offsets rather than on the
    // value means that an empty pair of quotes is masked too.
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
        if (isPasswordKey(it->key) && it->valueEnd > it->valueBegin) {
            out.replace(it->valueBegin, it->valueEnd - it->valueBegin, u"****");
        } else if (extended && equalsNoCase(it->key, u"Extended Properties")) {
            // A connection string of its own (the ODBC provider hands it
            // on), written again in the quotes it had.
            const std::u16string inner = maskPasswords(it->value, false);
            // With nothing masked inside, the original spelling is left alone. Past this point the
            // value is not empty, so text[it->valueBegin] exists.
            if (inner == it->value) continue;
            const char16_t open = text[it->valueBegin];
            std::u16string value = inner;
            // The parser removed the doubling of the closing character, so it has to be put back,
            // or an inner quote would end the value early.
            if (open == u'"' || open == u'\'' || open == u'{') {
                const char16_t close = open == u'{' ? u'}' : open;
                value = std::u16string(1, open);
                for (char16_t c : inner) {
                    value.push_back(c);
                    if (c == close) value.push_back(c);
                }
                value.push_back(close);
            }
            out.replace(it->valueBegin, it->valueEnd - it->valueBegin, value);
        }
    }
    return out;
}

}  // namespace

std::u16string maskConnectionString(std::u16string_view text) { return maskPasswords(text, true); }

bool toDriverConnection(std::u16string_view text, DriverConnection* out, ErrorRecord* error) {
    const std::vector<ConnectionAttribute> attrs = parseConnectionString(text);
    out->odbc.clear();
    out->secrets.clear();
    // Assigning an empty holder closes a file left from an earlier use of *out.
    out->accessFile = HeldFile();
    // Gathered before the provider is looked at, so the passwords are in out->secrets whichever
    // branch follows, failures included.
    for (const ConnectionAttribute& a : attrs)
        if (isPasswordKey(a.key) && !a.value.empty()) out->secrets.push_back(a.value);

    const ConnectionAttribute* provider = find(attrs, u"Provider");
    if (!provider || provider->value.empty()) {
        out->odbc = std::u16string(text);
        return true;
    }
    // When neither the string nor its Extended Properties name a DSN or a driver, odbcPart gives
    // false and control reaches the refusal below, since MSDASQL is not a Jet name.
    if (isOdbcProvider(provider->value) && odbcPart(text, attrs, &out->odbc)) {
        // Passwords inside the Extended Properties are secrets as well.
        for (const std::u16string& secret : connectionSecrets(out->odbc))
            if (std::find(out->secrets.begin(), out->secrets.end(), secret) == out->secrets.end())
                out->secrets.push_back(secret);
        return true;
    }
    if (!isJetProvider(provider->value)) {
        *error = layerError(u16format(u"The OLE DB provider \"%s\" is not available: only the Jet provider "
                                      u"(Access files), the ODBC provider with a DSN or a driver and ODBC "
                                      u"connection strings can be opened",
                                      provider->value.c_str()));
        error->provider = provider->value;
        return false;
    }
    const ConnectionAttribute* source = find(attrs, u"Data Source");
    if (!source || source->value.empty()) {
        *error = layerError(u"The Jet provider needs the Access file as Data Source");
        return false;
    }
    std::string path;
    if (!accessFile(source->value, &path, error)) return false;

    out->odbc = u"DRIVER={";
    out->odbc += kAccessDriverName;
    std::u16string dbq = utf8ToUtf16(path);
    // The first test asks whether the path would need braces, the second looks for '=', which
    // odbcAttributeValue leaves bare. A file "/data/a=b.mdb" opened as descriptor 7 is passed as
    // "/proc/self/fd/7".
    if (odbcAttributeValue(dbq) != dbq || dbq.find(u'=') != std::u16string::npos) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = layerError(u16format(u"The Access file \"%s\" cannot be opened: %s", source->value.c_str(),
                                          utf8ToUtf16(std::strerror(errno)).c_str()));
            return false;
        }
        // The holder takes the descriptor before the next line builds strings, so an exception
        // there still closes it.
        out->accessFile = HeldFile(fd);
        dbq = utf8ToUtf16("/proc/self/fd/" + std::to_string(fd));
    }
    out->odbc += u"};DBQ=";
    out->odbc += odbcAttributeValue(dbq);
    if (const ConnectionAttribute* user = find(attrs, u"User ID"); user && !user->value.empty())
        out->odbc += u";UID=" + odbcAttributeValue(user->value);
    // The database password has precedence, and the general Password serves when it is absent or
    // empty. With neither, no PWD is written.
    const ConnectionAttribute* password = find(attrs, u"Jet OLEDB:Database Password");
    if (!password || password->value.empty()) password = find(attrs, u"Password");
    if (password && !password->value.empty()) out->odbc += u";PWD=" + odbcAttributeValue(password->value);
    return true;
}

}  // namespace qvr::db
