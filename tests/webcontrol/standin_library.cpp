// A stand-in of the preview control library for the web control's tests:
// every function of the C interface appends its call to a log that the
// test reads through QvrStandinLog. Built twice: whole, and with
// QVR_STANDIN_PARTIAL without the page getters, zoom and the era text.
#include <cstdio>
#include <string>

namespace {

std::string g_log;
int g_object = 0;

std::string narrow(const char16_t* s)
{
    if (s == nullptr)
        return "(null)";
    std::string out;
    for (; *s != 0; ++s)
        out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

void note(const std::string& line)
{
    g_log += line;
    g_log += '\n';
}

std::string hex(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(v));
    return b;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* QvrStandinLog() { return g_log.c_str(); }
EXPORT void QvrStandinClear() { g_log.clear(); }

EXPORT void* QvrCreateObject(void* parent)
{
    note("create");
    return parent != nullptr ? &g_object : nullptr;
}
EXPORT int QvrDeleteObject(void*) { note("delete"); return 1; }
EXPORT void QvrOnSize(void*) { note("size"); }
EXPORT void QvrOnDraw(void*, void*) { note("draw"); }
EXPORT int QvrOpen(void*, const char16_t* name) { note("open " + narrow(name)); return 1; }
EXPORT void QvrInit(void*) { note("init"); }
EXPORT int QvrPrintOutFromDialog(void*) { note("print"); return 1; }
EXPORT int QvrData(void*, const char16_t* line) { note("data " + narrow(line)); return 1; }
EXPORT void QvrStyle(void*, int style) { note("style " + hex(style)); }
EXPORT void QvrDownloadMode(void*, int mode) { note("download " + std::to_string(mode)); }
EXPORT void QvrSetScaleMode(void*, int mode) { note("scale " + std::to_string(mode)); }
EXPORT void QvrSetEraFile(void*, const char16_t* path) { note("erafile " + narrow(path)); }
#ifndef QVR_STANDIN_PARTIAL
EXPORT void QvrZoom(void*, int zoom) { note("zoom " + std::to_string(zoom)); }
EXPORT int QvrGetPageCount(void*) { return 7; }
EXPORT int QvrGetPageCurrent(void*) { return 2; }
EXPORT void QvrSetEraStr(void*, const char16_t* text) { note("era " + narrow(text)); }
#endif
