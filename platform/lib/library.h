// Libraries a report names at run time (item drawing libraries).
//
// A name taken from a report file is untrusted: only a bare file name
// (letters, digits, '_', '.', '-'; no folder separators, no "..") is
// accepted, it is looked for in the running program's own folder only and
// never on the library search path, and a Windows name "x.dll" is looked
// for as "x.so". Libraries are loaded once and never unloaded.
#pragma once

#include <string>

namespace qvr::lib {

// True when name is a bare library file name as above.
bool IsBareLibraryName(const char* name);

// The file a bare name stands for: "x.dll" (any case of ".dll") becomes
// "x.so"; other names stay. Empty for a name that is not bare.
std::string LibraryFileName(const char* name);

// The folder of the running program, with its trailing '/'; empty when it
// cannot be found.
std::string ProgramFolder();

// The file of the loaded module (a library or the program) that holds
// address, as an operating-system path; empty when none does.
std::string ModuleFile(const void* address);
// The folder of that module, with its trailing '/'; empty when unknown.
std::string ModuleFolder(const void* address);

// Loads the library of a bare name from folder (with its trailing '/')
// only; the handle, or null as for LoadProgramLibrary.
void* LoadFolderLibrary(const std::string& folder, const char* name);

// Loads the library of a bare name from the program's folder; the handle,
// or null when the name is refused, the file is missing or does not load.
// Loading the same file again gives the same handle.
void* LoadProgramLibrary(const char* name);

// The address of an exported function, or null.
void* FindLibraryFunction(void* library, const char* function);

}  // namespace qvr::lib
