// CRQraAPP: the preview control library's module object, one per process.
// When the library is loaded it prepares what the engine needs process
// wide: the era table (the default era file), the help file path (from the
// registry settings), the loader of item drawing libraries, which takes
// them from this library's own folder, the message boxes (shown as windows
// of the host program) and the printer choice of command files and
// packages.
#pragma once

#include <string>

class CRQraAPP {
public:
    // The one instance, built when the library is loaded.
    static CRQraAPP& Instance();

    // The start-up; 1 (there is no framework start-up that could fail).
    int InitInstance();
    // The help file: slot 7 of the registry settings read at start-up.
    const std::string& HelpFilePath() const { return m_helpFilePath; }

    // The loader of item drawing libraries. name: a bare library file name
    // (code page; "x.dll" stands for "x.so"); module: an address inside the
    // module whose folder is searched. The library handle, or null for a
    // null or empty name, a name with a folder or "..", or when the file is
    // not in that folder.
    static void* LoadLibraryHook(const char* name, unsigned long module);

private:
    CRQraAPP() = default;
    std::string m_helpFilePath;
};
