// Run-time libraries from the program's own folder.
#include "platform/lib/library.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qvr::lib {

// Turns a library name into a file path and loads it. LoadProgramLibrary hands ProgramFolder() to
// LoadFolderLibrary, which gets the file name from LibraryFileName; a name refused by
// IsBareLibraryName comes back empty, before a path is built. FindLibraryFunction looks up
// functions in the returned handle. ModuleFile and ModuleFolder go the other way, from an address
// to its file. Failures show as empty strings or null.
bool IsBareLibraryName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok)
            return false;
    }
    // "." and ".." name folders; any ".." could climb out of one.
    return std::strstr(name, "..") == nullptr && std::strcmp(name, ".") != 0;
}

std::string LibraryFileName(const char* name)
{
    if (!IsBareLibraryName(name))
        return {};
    std::string file = name;
    const std::size_t n = file.size();
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "Draw.DLL" becomes
    // "Draw.so". A name that is just ".dll" stays as it is.
    if (n > 4 && file[n - 4] == '.' && (file[n - 3] | 0x20) == 'd' && (file[n - 2] | 0x20) == 'l' &&
        (file[n - 1] | 0x20) == 'l')
        file.replace(n - 4, 4, ".so");
    return file;
}

std::string ProgramFolder()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero; the byte held back from the buffer size leaves room for
    // it.
    buf[n] = '\0';
    std::string path = buf;
    const std::size_t slash = path.rfind('/');
    // The slash is kept because LoadFolderLibrary joins folder and file without adding one:
    // "/opt/app/view" gives "/opt/app/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ModuleFile(const void* address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return {};
    // The program itself is named as it was started; /proc knows its path.
    if (info.dli_fname[0] != '/' || std::strcmp(info.dli_fname, program_invocation_name) == 0) {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return {};
        return std::string(buf, static_cast<std::size_t>(n));
    }
    return info.dli_fname;
}

std::string ModuleFolder(const void* address)
{
    const std::string file = ModuleFile(address);
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

void* LoadProgramLibrary(const char* name)
{
    return LoadFolderLibrary(ProgramFolder(), name);
}

void* LoadFolderLibrary(const std::string& folder, const char* name)
{
    const std::string file = LibraryFileName(name);
    if (file.empty() || folder.empty())
        return nullptr;
    const std::string path = folder + file;
    // A full path keeps dlopen off the library search path; only a regular
    // file is taken.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // RTLD_NOW makes unresolved functions fail here, not at a later call. RTLD_NODELETE keeps
    // function addresses valid even after a dlclose.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void* FindLibraryFunction(void* library, const char* function)
{
    if (library == nullptr || function == nullptr || function[0] == '\0')
        return nullptr;
    return dlsym(library, function);
}

}  // namespace qvr::lib
