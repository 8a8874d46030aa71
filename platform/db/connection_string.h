// Connection strings: reading their attributes, masking their passwords,
// and turning them into what the ODBC driver manager takes.
//
// Two kinds of string reach the database layer:
// - ODBC strings ("DSN=...;UID=...;PWD=..." or "DRIVER={...};...") pass
//   through to the driver manager as they are;
// - OLE DB strings name a provider. "Provider=Microsoft.Jet.OLEDB.4.0;
//   Data Source=file.mdb" (also the 3.51 Jet and the ACE providers) opens
//   the Access file through the MDB Tools driver. "Provider=MSDASQL" (the
//   ODBC provider, also "MSDASQL.1") with a DSN or a DRIVER attribute
//   passes the string without its Provider attribute to the driver manager;
//   without them, its Extended Properties when they name a DSN or a
//   driver. Any other provider is refused with an error record that names
//   it (ErrorRecord::provider).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_error.h"

namespace qvr::db {

struct ConnectionAttribute {
    std::u16string key;    // as written, without the blanks around it
    std::u16string value;  // without its quotes
    // Where the value stands in the text as written (quotes included).
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    // The whole attribute: from its key to the ';' after it (or the end).
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The attributes of a connection string: "key=value" pairs separated by
// ';'. Blanks around keys and values are dropped. A value that begins with
// a double or a single quote runs to the matching quote (a doubled quote
// stands for one), one that begins with '{' to the matching '}' ("}}"
// stands for one); text after the closing quote up to the next ';' is
// passed over, and a quote that is never closed runs to the end. Parts
// without '=' are passed over. Never fails.
std::vector<ConnectionAttribute> parseConnectionString(std::u16string_view text);

// True for keys whose values are passwords: "PWD" and every key that
// contains "password", without regard to case.
bool isPasswordKey(std::u16string_view key);

// The non-empty password values of a connection string.
std::vector<std::u16string> connectionSecrets(std::u16string_view text);

// The text with the value of every password key replaced by "****", also
// inside an Extended Properties value, for messages that show a connection
// string.
std::u16string maskConnectionString(std::u16string_view text);

// value as an ODBC attribute value: as it is, or in braces (with '}'
// doubled) when it holds ';', '{' or '}' or begins or ends with a blank.
std::u16string odbcAttributeValue(std::u16string_view value);

// The name under which the Access (MDB Tools) driver is registered with the
// driver manager.
inline constexpr char16_t kAccessDriverName[] = u"MDBTools";

// A file descriptor closed when its holder goes.
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(int fd) : fd_(fd) {}
    HeldFile(HeldFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct DriverConnection {
    std::u16string odbc;                  // the string for the driver manager
    std::vector<std::u16string> secrets;  // passwords, masked in every message
    // The Access file, open while the driver connects when the string names
    // it by its descriptor (see toDriverConnection).
    HeldFile accessFile;
};

// Turns a connection string into one for the driver manager (see above).
// An Access file named by a relative path is looked up without regard to
// case, folder by folder, when it does not exist as written; a backslash is
// a folder separator. False with *error filled for a provider other than
// Jet or MSDASQL with a DSN or a driver, a Jet string without Data Source,
// and an Access file that cannot be read. The Access driver reads its
// connection string naively (every ';' and '=' separates, braces are not
// known): an Access path that holds such characters or would need braces
// is handed to it as "/proc/self/fd/N" of the file opened here, which stays
// open in out->accessFile until the connection is made.
bool toDriverConnection(std::u16string_view text, DriverConnection* out, ErrorRecord* error);

// Source of the database layer's own error records.
inline constexpr char16_t kLayerErrorSource[] = u"qvr database layer";

}  // namespace qvr::db
