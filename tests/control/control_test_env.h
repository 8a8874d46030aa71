// What the preview control library's tests share: the registry folder of
// the test program (set before any test runs; the registry reads the
// variable at every call) and the library itself, loaded once.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace qvr::testsupport {

inline const bool kRegistryFolderSet = [] {
    setenv("QVR_REGISTRY_DIR", QVR_TEST_REGISTRY_DIR, 1);
    return true;
}();

// The control library (loaded once, never unloaded); null when it does not
// load.
inline void* controlLibrary()
{
    static void* library = dlopen(QVR_CONTROL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library;
}

// A function of the control library.
template <class F>
F controlFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(controlLibrary(), name));
}

}  // namespace qvr::testsupport
