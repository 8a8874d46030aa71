// The registry: a pure emulation of the Windows key tree, kept in one text
// file per root.
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/quorvel-report/HKEY_CURRENT_USER.reg
//                       ($XDG_CONFIG_HOME defaults to ~/.config)
//   HKEY_LOCAL_MACHINE  /etc/quorvel-report/HKEY_LOCAL_MACHINE.reg
//   HKEY_CLASSES_ROOT   /etc/quorvel-report/HKEY_CLASSES_ROOT.reg
//
// QVR_REGISTRY_DIR, when set, names one folder that holds all three files.
// The variable is read at every call, so a test may point it elsewhere at
// any time. A missing file is an empty root.
//
// Keys are case-preserving and found without regard to ASCII case; values
// are typed; the unnamed (default) value is reached with a NULL or empty
// name. Key and value names and string data are code-page text at this
// interface (the system code page, platform/text/codepage.h).
//
// Every call sees the file as it is on disk: a root is read again whenever
// its file changed (another process wrote it). A write reads the file
// afresh under an exclusive flock on "<file>.lock", applies the change,
// writes a new file beside it and renames it into place, so readers never
// see half a file and concurrent writers never lose each other's changes.
// A file that exists but cannot be read is never overwritten.
//
// Calls are thread-safe. Results are the error codes below (0 = success).
#pragma once

#include <cstdint>
#include <string>

namespace qvr {

struct RegKeyObject;
// An open key. The three roots are predefined, always open, and closing
// them does nothing. An open key names a path: when the key is deleted, the
// handle answers ERROR_KEY_DELETED until it is closed.
using HKEY = RegKeyObject*;

extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

// Results.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;     // no such key or value
inline constexpr long ERROR_ACCESS_DENIED = 5;      // handle lacks the right, or the file may not be written
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_OUTOFMEMORY = 14;
inline constexpr long ERROR_INVALID_PARAMETER = 87; // bad argument, name or size
inline constexpr long ERROR_BAD_PATHNAME = 161;     // empty level in a key path
inline constexpr long ERROR_MORE_DATA = 234;        // buffer too small; the size is returned
inline constexpr long ERROR_NO_MORE_ITEMS = 259;    // enumeration index past the end
inline constexpr long ERROR_CANTREAD = 1012;        // the root's file exists but cannot be read
inline constexpr long ERROR_CANTWRITE = 1013;       // the root's file could not be written
inline constexpr long ERROR_KEY_DELETED = 1018;     // the open key was deleted
inline constexpr long ERROR_KEY_HAS_CHILDREN = 1020;// a key with subkeys cannot be deleted

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;  // 4 bytes, little-endian
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// Access rights of an open key.
inline constexpr unsigned KEY_QUERY_VALUE = 0x0001;       // read values, query the key
inline constexpr unsigned KEY_SET_VALUE = 0x0002;         // set and delete values
inline constexpr unsigned KEY_CREATE_SUB_KEY = 0x0004;    // create subkeys
inline constexpr unsigned KEY_ENUMERATE_SUB_KEYS = 0x0008;// enumerate subkeys
inline constexpr unsigned KEY_READ = 0x20019;
inline constexpr unsigned KEY_WRITE = 0x20006;
inline constexpr unsigned KEY_ALL_ACCESS = 0xF003F;

// Dispositions of regCreateKey.
inline constexpr unsigned REG_CREATED_NEW_KEY = 1;
inline constexpr unsigned REG_OPENED_EXISTING_KEY = 2;

// subKey: levels separated by backslashes, relative to key; NULL or empty
// means key itself (a new handle to it). One trailing backslash is
// allowed; an empty level elsewhere gives ERROR_BAD_PATHNAME.
long regOpenKey(HKEY key, const char* subKey, unsigned access, HKEY* result);
// Opens subKey, creating it and every missing level above it. Needs
// KEY_CREATE_SUB_KEY on key. disposition may be NULL.
long regCreateKey(HKEY key, const char* subKey, unsigned access, HKEY* result, unsigned* disposition = nullptr);
long regCloseKey(HKEY key);

// Reads a value (NULL or empty name: the default value). type and size
// may be NULL. With data NULL only the type and *size are returned. When
// *size is too small: ERROR_MORE_DATA and *size = the size needed. String
// types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come back as code-page text
// with the NULs they were stored with.
long regQueryValue(HKEY key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size);
// Stores a value, replacing one of the same name. String types take
// code-page text (pass the terminating NUL in size, as stored strings carry
// it). Needs KEY_SET_VALUE.
long regSetValue(HKEY key, const char* name, std::uint32_t type, const void* data, std::uint32_t size);
long regDeleteValue(HKEY key, const char* name);

// Enumeration. *nameLen: in the buffer's size in bytes including the NUL,
// out the length written without it (on ERROR_MORE_DATA: the length
// needed, without the NUL). Subkeys come in case-blind name order, values
// in the order they were first set; the default value has the empty name.
long regEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLen);
long regEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLen, std::uint32_t* type, void* data,
                  std::uint32_t* size);
// Counts and the longest lengths (names in code-page bytes without NUL,
// data in bytes as regQueryValue returns it). Any pointer may be NULL.
long regQueryInfoKey(HKEY key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                     std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen);

// Deletes subKey (not empty) below key. A key with subkeys is not deleted:
// ERROR_KEY_HAS_CHILDREN.
long regDeleteKey(HKEY key, const char* subKey);
// Deletes subKey (not empty) below key with all its subkeys and values, in
// one write. ERROR_FILE_NOT_FOUND when it is not there.
long regDeleteTree(HKEY key, const char* subKey);

// Settings looked for per user first, then per machine: opens subKey under
// HKEY_CURRENT_USER, and counts it only when it holds the value
// requiredValue (any type; NULL: the key alone counts); otherwise the same
// under HKEY_LOCAL_MACHINE. *root (may be NULL) tells which root answered.
long regOpenKeyUserFirst(const char* subKey, const char* requiredValue, unsigned access, HKEY* result,
                         HKEY* root = nullptr);

// The file that holds a root (operating-system path), as resolved now; ""
// for a handle that is not a root or when no folder can be found.
std::string regRootFile(HKEY root);

}  // namespace qvr
