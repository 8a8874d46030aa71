// Fuzz target for connection strings (platform/db/connection_string),
// which come from report files and settings.
//
// Checks: every attribute read has a key without blanks around it and a
// value whose place lies inside the text (an unquoted value is the text at
// that place); the secrets are the values of the password keys; the masked
// text reads as the same keys, every password value now starting with
// "****" (in Extended Properties as well) and the other values unchanged;
// a value written for ODBC reads back as itself (one that begins with a
// quote excepted: ODBC takes quotes as they are, where this reader takes
// them as quotes); a driver
// connection keeps the string's secrets and adds only passwords of the ODBC
// text it hands on; and a string that names no provider passes to the
// driver manager as it is (strings whose Access file could lie outside the
// working folder are not opened).
//
// Input: the connection string (UTF-16LE units, up to unit 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/db/connection_string.h"
#include "platform/text/u16string.h"

namespace {

using qvr::db::ConnectionAttribute;

void Require(bool ok, const char* what) { fuzz::Require(ok, "connection_string_fuzz", what); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Whether an Access file the string names could be outside the working
// folder, or be the folder itself: such strings are not turned into driver
// connections, which open the file named (the others at most find nothing).
bool NamesFarFile(const std::vector<ConnectionAttribute>& attrs) {
    for (const ConnectionAttribute& a : attrs) {
        if (qvr::u16icmp(a.key.c_str(), u"data source") != 0) continue;
        if (a.value.find_first_of(u"/\\") != std::u16string::npos || a.value == u"." || a.value == u"..") return true;
    }
    return false;
}

bool NamesProvider(const std::vector<ConnectionAttribute>& attrs) {
    for (const ConnectionAttribute& a : attrs)
        if (!a.value.empty() && qvr::u16icmp(a.key.c_str(), u"provider") == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const std::u16string text = fuzz::Units(data, size);
    const std::vector<ConnectionAttribute> attrs = qvr::db::parseConnectionString(text);

    std::vector<std::u16string> secrets;
    for (const ConnectionAttribute& a : attrs) {
        Require(!a.key.empty() && !IsBlank(a.key.front()) && !IsBlank(a.key.back()), "a key with blanks around it");
        Require(a.valueBegin <= a.valueEnd && a.valueEnd <= text.size(), "a value's place outside the text");
        const char16_t first = a.valueBegin < text.size() ? text[a.valueBegin] : 0;
        if (first != u'"' && first != u'\'' && first != u'{')
            Require(text.compare(a.valueBegin, a.valueEnd - a.valueBegin, a.value) == 0, "a value is not the text at its place");
        if (qvr::db::isPasswordKey(a.key) && !a.value.empty()) secrets.push_back(a.value);
    }
    Require(qvr::db::connectionSecrets(text) == secrets, "the secrets are not the password values");

    const std::u16string masked = qvr::db::maskConnectionString(text);
    const std::vector<ConnectionAttribute> again = qvr::db::parseConnectionString(masked);
    Require(again.size() == attrs.size(), "the masked text holds another number of attributes");
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        Require(again[i].key == attrs[i].key, "the masked text holds another key");
        if (qvr::u16icmp(attrs[i].key.c_str(), u"Extended Properties") == 0) {
            for (const std::u16string& secret : qvr::db::connectionSecrets(again[i].value))
                Require(secret.compare(0, 4, u"****") == 0, "a password of the Extended Properties is not masked");
        } else if (!qvr::db::isPasswordKey(attrs[i].key)) {
            Require(again[i].value == attrs[i].value, "masking changed a value");
        } else if (attrs[i].valueEnd > attrs[i].valueBegin) {
            Require(again[i].value.compare(0, 4, u"****") == 0, "a password is not masked");
        }
    }

    for (const ConnectionAttribute& a : attrs) {
        if (!a.value.empty() && (a.value.front() == u'"' || a.value.front() == u'\'')) continue;
        const std::vector<ConnectionAttribute> one =
            qvr::db::parseConnectionString(u"K=" + qvr::db::odbcAttributeValue(a.value));
        Require(one.size() == 1 && one[0].value == a.value, "a value written for ODBC reads back otherwise");
    }

    if (NamesFarFile(attrs)) return 0;
    qvr::db::DriverConnection out;
    qvr::db::ErrorRecord error;
    if (qvr::db::toDriverConnection(text, &out, &error)) {
        // The string's own secrets come first; any further ones are
        // passwords of the ODBC text handed on (an ODBC provider's
        // Extended Properties), each named once.
        Require(out.secrets.size() >= secrets.size() &&
                    std::equal(secrets.begin(), secrets.end(), out.secrets.begin()),
                "the driver connection lost a secret");
        const std::vector<std::u16string> inner = qvr::db::connectionSecrets(out.odbc);
        for (std::size_t i = secrets.size(); i < out.secrets.size(); ++i) {
            Require(std::find(inner.begin(), inner.end(), out.secrets[i]) != inner.end(),
                    "the driver connection carries a secret of neither text");
            Require(std::find(out.secrets.begin(), out.secrets.begin() + static_cast<std::ptrdiff_t>(i),
                              out.secrets[i]) == out.secrets.begin() + static_cast<std::ptrdiff_t>(i),
                    "the driver connection names a secret twice");
        }
        if (!NamesProvider(attrs)) Require(out.odbc == text, "a string without a provider was changed");
    } else {
        Require(!error.description.empty(), "a refusal without a message");
    }
    return 0;
}
