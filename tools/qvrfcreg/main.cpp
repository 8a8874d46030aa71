// qvrfcreg [-u] LIBRARY: registers a control library in the registry, or
// with -u removes its registration, by calling its own entry
// DllRegisterServer or DllUnregisterServer. The library is loaded from the
// path given (a name without a folder is taken from the current folder,
// never from the library search path). Prints the entry's result; exit
// status 0 when it is 0, else 1 (2 for a wrong command line or a library
// that cannot be loaded).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (library == nullptr)
            library = argv[i];
        else
            library = "";
    }
    if (library == nullptr || library[0] == '\0') {
        std::fprintf(stderr, "usage: qvrfcreg [-u] LIBRARY\n");
        return 2;
    }
    std::string path = library;
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "qvrfcreg: %s\n", dlerror());
        return 2;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using Entry = long (*)();
    auto function = reinterpret_cast<Entry>(dlsym(module, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "qvrfcreg: %s has no %s\n", path.c_str(), entry);
        return 2;
    }
    const long result = function();
    std::printf("%s: 0x%08lX\n", entry, static_cast<unsigned long>(result) & 0xFFFFFFFFul);
    return result == 0 ? 0 : 1;
}
