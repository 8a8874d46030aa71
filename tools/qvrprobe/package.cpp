// qvrprobe package list PKG: the header of a print-image package, its
// entries with their offsets, lengths and kinds, and the script (the last
// entry, when it expands to UTF-16LE text with a byte-order mark) as UTF-8.
// qvrprobe package save REPORT OUT [--cmd FILE]: the report (a report
// file, or a package) opened into a report set, with the run settings of
// the command file when one is given, and saved as the package OUT.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/byte_stream.h"
#include "core/error_list.h"
#include "core/fpi.h"
#include "engine/command.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr const char* kName = "package";
constexpr const char* kSignature = "QVR_IMG ";

const char* kindName(int kind)
{
    switch (kind) {
    case CRQcFPI::kKindQz1: return "qz1";
    case CRQcFPI::kKindBmp: return "bmp";
    case CRQcFPI::kKindJpeg: return "jpeg";
    default: return "other";
    }
}

// The original length a QZ1 entry declares, or -1.
long long declaredLength(CRQcFPI& package, int i)
{
    CRQcFPB raw;
    if (package.ReadEntry(i, &raw, 0) != 1 || raw.GetBufferSize() < 7)
        return -1;
    const unsigned char* p = raw.GetBuffer();
    return static_cast<long long>(p[3]) | static_cast<long long>(p[4]) << 8 | static_cast<long long>(p[5]) << 16 |
           static_cast<long long>(p[6]) << 24;
}

int listPackage(const char* path)
{
    CRQcFPI package;
    const std::u16string name = qvr::utf8ToUtf16(path);
    if (package.Open(kSignature, name.c_str()) != 1)
        return qvrprobe::fail(kName, "%s is not a readable package%s", path, qvrprobe::engineError());
    std::printf("signature \"%s\"\nversion %d\nsize %d\ntable %d\nentries %d\nindex %d\n", kSignature,
                package.GetVersion(), package.GetSize(), package.GetTableOffset(), package.GetCount(),
                package.GetIndexCount());
    for (int i = 0; i < package.GetIndexCount(); ++i)
        std::printf("index %d %d\n", i, package.GetIndex(i));
    for (int i = 0; i < package.GetCount(); ++i) {
        const CRQcFPI::Entry* entry = package.GetEntry(i);
        const int kind = package.GetEntryType(i);
        std::printf("entry %d offset %d length %d kind %s", i, entry->offset, entry->length, kindName(kind));
        if (kind == CRQcFPI::kKindQz1)
            std::printf(" original %lld", declaredLength(package, i));
        std::printf("\n");
    }
    std::fflush(stdout);
    if (package.GetCount() == 0)
        return 0;
    CRQcFPB script;
    if (package.ReadEntry(package.GetCount() - 1, &script, 1) != 1)
        return qvrprobe::fail(kName, "the last entry of %s does not expand", path);
    const unsigned char* p = script.GetBuffer();
    const int n = script.GetBufferSize();
    if (n < 2 || p[0] != 0xFF || p[1] != 0xFE)
        return 0;
    std::u16string text;
    for (int i = 2; i + 1 < n; i += 2)
        text += static_cast<char16_t>(p[i] | p[i + 1] << 8);
    std::printf("script\n");
    return qvrprobe::writeUtf8(kName, text.data(), text.size()) ? 0 : qvrprobe::kExitFailure;
}

// The first message of errors in UTF-8, or "".
std::string firstMessage(const CRQcERR& errors)
{
    const char16_t* message = errors.GetErrorMessage(0);
    return message != nullptr ? ": " + qvr::utf16ToUtf8(message) : std::string();
}

int savePackage(const char* report, const char* out, const char* commandFile)
{
    const qvr::CodePage& codePage = qvr::systemCodePage();
    // The empty report comes first: adding it drops the per-report run
    // settings, which the command file gives.
    CRQrcCMD settings;
    CRQcERR errors;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    set.New();
    if (commandFile != nullptr &&
        settings.Load(codePage.encode(qvr::utf8ToUtf16(commandFile)).c_str(), &errors) != 0)
        return qvrprobe::fail(kName, "the command file %s cannot be read%s", commandFile, firstMessage(errors).c_str());
    if (set.Open(codePage.encode(qvr::utf8ToUtf16(report)).c_str(), &errors) != 1 || set.Create(&errors) != 1)
        return qvrprobe::fail(kName, "%s cannot be opened%s", report, firstMessage(errors).c_str());
    if (set.SaveImage(codePage.encode(qvr::utf8ToUtf16(out)).c_str(), nullptr, nullptr) != 1)
        return qvrprobe::fail(kName, "%s cannot be written%s", out, qvrprobe::engineError());
    std::printf("pages %d\n", set.GetPageCount());
    return 0;
}

int runPackage(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "list") == 0)
        return listPackage(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "save") == 0)
        return savePackage(argv[2], argv[3], nullptr);
    if (argc == 6 && std::strcmp(argv[1], "save") == 0 && std::strcmp(argv[4], "--cmd") == 0)
        return savePackage(argv[2], argv[3], argv[5]);
    return qvrprobe::usage(kName);
}

const qvrprobe::Registration kPackage({kName, "list PKG | save REPORT OUT [--cmd FILE]",
                                       "lists a print-image package; saves a report as one", runPackage});

}  // namespace
