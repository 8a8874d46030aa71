// Error records of the database layer.
//
// A failed database operation leaves its error records in two places: in
// the error collection of the connection it ran on (Connection::errors)
// and as the calling thread's current error object, which the next
// takeErrorInfo collects and clears (the way an OLE DB consumer collects
// the thread's error object after a failed call). Every operation of the
// layer clears the thread's error object when it starts, so a stale one is
// never mistaken for the latest failure.
//
// Passwords of the connection string never appear in a record: records
// pass through maskSecrets before they are stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvr::db {

struct ErrorRecord {
    std::u16string description;  // the message
    std::u16string source;       // where it came from ("ODBC 08001", "qvr database layer")
    std::u16string sqlState;     // the ODBC SQLSTATE; empty for the layer's own records
    // The provider, as the connection string names it, when the record
    // refuses a provider the layer cannot serve; empty otherwise. The
    // engine shows such a record in its own words.
    std::u16string provider;
};

// Replaces the thread's error object by records (an empty list clears it).
void setErrorInfo(std::vector<ErrorRecord> records);
// Moves the thread's error object into *records and clears it. False (and
// *records untouched) when there is none.
bool takeErrorInfo(std::vector<ErrorRecord>* records);
// Clears the thread's error object.
void clearErrorInfo();

// Replaces every occurrence of each non-empty secret in text by "****". A
// secret shorter than four characters is replaced only where it stands
// alone (no letter or digit right before or after it), so that a short
// password does not turn every message into asterisks.
void maskSecrets(std::u16string& text, const std::vector<std::u16string>& secrets);

}  // namespace qvr::db
