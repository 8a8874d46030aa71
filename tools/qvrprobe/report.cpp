// qvrprobe report new OUT [TREE [IMAGE...]]: writes a report text stream
// (the stream a report file holds: UTF-16LE without a byte-order mark, the
// layout tree in the compact attribute text form followed by the image
// block) to OUT. Without TREE the report is the default report. TREE is
// a compact attribute text in UTF-8 that becomes the layout tree; each
// IMAGE (a BMP or JPEG file) is added to the image store in order, so that
// the first distinct image gets id 0. Items of kind 8 refer to the images
// by their id (code 15016); images no such item uses are not written.
//
// qvrprobe report dump IN: opens the report text stream IN and prints, in
// UTF-8, the tree in the indented attribute text form, then the image
// store: a line "images: next id N" and one line per image.
//
// An OUT whose name ends in ".qvd" becomes a report file instead: a
// compound file written through the report document, whose stream "Qv
// Report Preview" holds that text stream. dump reads report files too
// (any input that is a compound file).
//
// Paths are UTF-8. A failed "new" leaves no output file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>
#include <sys/stat.h>

#include "core/attr.h"
#include "core/text_stream.h"
#include "engine/image_store.h"
#include "engine/report.h"
#include "engine/report_doc.h"
#include "core/error_list.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "tools/qvrprobe/probe.h"

namespace qvrprobe {

bool readFileBytes(const char* path, std::string& bytes)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

int readTree(CRQrcRPT& report, const char* kName, const char* path)
{
    std::string bytes;
    if (!readFileBytes(path, bytes))
        return qvrprobe::fail(kName, "cannot read %s", path);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    const std::u16string text = qvr::utf8ToUtf16(bytes);
    CRQcFP in;
    if (in.OpenStringReadOnly(text.c_str()) != 0)
        return qvrprobe::fail(kName, "cannot read %s", path);
    report.Init();
    bool complete = false;
    if (report.CRQcATTR::Read(&in, 1, &complete) != 0)
        return qvrprobe::fail(kName, "%s: the attribute text cannot be read%s", path, qvrprobe::engineError());
    if (!complete)
        return qvrprobe::fail(kName, "%s: the attribute text has no start or end line", path);
    return 0;
}

}  // namespace qvrprobe

namespace {

constexpr const char* kName = "report";

bool endsWithQvd(const char* path)
{
    const std::size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".qvd") == 0;
}

// The compound file signature.
bool isCompound(const std::string& bytes)
{
    return bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0;
}

// The folder OUT goes into (up to its last '/'; "." for a bare name).
std::string folderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return ".";
    return slash == path ? std::string("/") : std::string(path, slash);
}

int runNew(int argc, char** argv)
{
    const char* out = argv[2];
    // Said plainly before anything is read: the file writer's own error for
    // a missing folder names neither the folder nor the cause.
    const std::string folder = folderOf(out);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return qvrprobe::fail(kName, "cannot write %s: the folder %s does not exist", out, folder.c_str());
    CRQrcDOC document(nullptr, nullptr);
    CRQrcRPT& report = document.GetReport();
    if (argc >= 4 && qvrprobe::readTree(report, kName, argv[3]) != 0)
        return qvrprobe::kExitFailure;
    for (int i = 4; i < argc; ++i) {
        const std::string ansi = qvr::utf8ToAnsi(argv[i]);
        if (report.ReadFixedImage(ansi.c_str()) < 0)
            return qvrprobe::fail(kName, "%s is no BMP or JPEG image that can be read", argv[i]);
    }

    if (endsWithQvd(out)) {
        const std::string ansi = qvr::utf8ToAnsi(out);
        if (document.Save(ansi.c_str()) != 1)
            return qvrprobe::fail(kName, "the report file cannot be written%s", qvrprobe::engineError());
        return 0;
    }
    CMemFile file;
    CRQcFP stream;
    if (stream.AttachCFile(&file, CRQcFP::kWriteUtf16Le) != 0 || report.Save(&stream, 0) != 0 ||
        stream.Close() != 0)
        return qvrprobe::fail(kName, "the report cannot be written%s", qvrprobe::engineError());
    std::FILE* f = std::fopen(out, "wb");
    if (f == nullptr)
        return qvrprobe::fail(kName, "cannot create %s", out);
    bool ok = std::fwrite(file.GetData(), 1, file.GetSize(), f) == file.GetSize();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(out);
        return qvrprobe::fail(kName, "cannot write %s", out);
    }
    return 0;
}

std::int32_t int32At(const unsigned char* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

const char* kindOf(const _RQRCIMGL_INFO_* info)
{
    if (info->data == nullptr || info->size < 2)
        return "empty";
    if (info->data[0] == 'B' && info->data[1] == 'M')
        return "BMP";
    if (info->data[0] == 0xFF && info->data[1] == 0xD8)
        return "JPEG";
    return "other";
}

int runDump(int argc, char** argv)
{
    if (argc != 3)
        return qvrprobe::usage(kName);
    const char* in = argv[2];
    std::string bytes;
    if (!qvrprobe::readFileBytes(in, bytes))
        return qvrprobe::fail(kName, "cannot read %s", in);
    CRQrcDOC document(nullptr, nullptr);
    CRQrcRPT& report = document.GetReport();
    if (isCompound(bytes)) {
        CRQcERR errors;
        if (document.Open(bytes.data(), bytes.size(), in, &errors) != 1)
            return qvrprobe::fail(kName, "%s is not a report file that can be read%s", in, qvrprobe::engineError());
    } else {
        CMemFile file(bytes.data(), bytes.size());
        CRQcFP stream;
        if (stream.AttachCFile(&file, CRQcFP::kReadUtf16Le) != 0 || report.Open(&stream) != 0)
            return qvrprobe::fail(kName, "%s is not a report stream that can be read%s", in,
                                  qvrprobe::engineError());
    }

    CRQcFP out;
    if (out.OpenWriteBuffer() != 0 || report.Write(&out, 0, 1) != 0)
        return qvrprobe::fail(kName, "the tree cannot be written%s", qvrprobe::engineError());
    const char16_t* tree = out.GetBuffer();
    if (tree != nullptr && !qvrprobe::writeUtf8(kName, tree, qvr::u16len(tree)))
        return qvrprobe::kExitFailure;

    CRQrcIMGL& images = report.GetImageList();
    std::printf("images: next id %d\n", images.GetNextId());
    for (int i = 0; i < images.GetCount(); ++i) {
        const _RQRCIMGL_INFO_* info = images.GetInfo(i);
        int length = 0;
        const unsigned char* bmp = images.Get(info->id, &length);
        if (bmp != nullptr && length >= 26)
            std::printf("  id %d: %d bytes, %s, %d x %d\n", info->id, info->size, kindOf(info), int32At(bmp + 18),
                        int32At(bmp + 22));
        else
            std::printf("  id %d: %d bytes, %s, not decodable\n", info->id, info->size, kindOf(info));
    }
    if (std::fflush(stdout) != 0)
        return qvrprobe::fail(kName, "cannot write to standard output");
    return 0;
}

int runReport(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "new") == 0)
        return runNew(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "dump") == 0)
        return runDump(argc, argv);
    return qvrprobe::usage(kName);
}

const qvrprobe::Registration kReport({kName, "new OUT [TREE [IMAGE...]] | dump IN",
                                      "writes a report text stream or, for OUT.qvd, a report file (the default "
                                      "report, or a UTF-8 attribute text tree with images) or prints the tree "
                                      "and images of one",
                                      runReport});

}  // namespace
