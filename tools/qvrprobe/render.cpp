// qvrprobe render REPORT PAGE OUT.png [--dpi N] [--data NAME=FILE.csv ...]
// [--cmd FILE]: draws one document page (from 0) of a report file (".qvd")
// or report tree (a compact attribute text in UTF-8) onto a white image of the page's paper at N dots per inch
// (96 unless given) and saves it as PNG.
//
// qvrprobe dump REPORT OUT.xml [--data NAME=FILE.csv ...] [--cmd FILE]:
// draws every page
// with the text-position dump attached and writes the dump (UTF-16LE) to
// OUT.xml: each page, each text and each drawn character with its device
// position, at 96 dots per inch.
//
// Each --data makes the data definition NAME read the CSV file FILE; --cmd
// reads a command file of run settings applied before the data is built.
// Paths are UTF-8.
#include <QImage>
#include <QString>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/report.h"
#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "render/dc.h"
#include "render/dc_out.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr int kDefaultDpi = 96;

bool parseInt(const char* text, int* out)
{
    const char* end = text + std::strlen(text);
    const auto res = std::from_chars(text, end, *out);
    return res.ec == std::errc() && res.ptr == end;
}

// The options after the positional arguments: --dpi (when dpi is given)
// --data and --cmd. 0, or the usage or failure exit.
int readOptions(const char* name, qvrprobe::ReportRun& run, int argc, char** argv, int first, int* dpi)
{
    for (int i = first; i < argc; i += 2) {
        if (i + 1 >= argc)
            return qvrprobe::usage(name);
        if (dpi != nullptr && std::strcmp(argv[i], "--dpi") == 0) {
            if (!parseInt(argv[i + 1], dpi) || *dpi < 1 || *dpi > 2400)
                return qvrprobe::usage(name);
            continue;
        }
        if (const int r = qvrprobe::reportOption(name, run, argv[i], argv[i + 1]); r != 0)
            return r;
    }
    return 0;
}

// Device pixels of a paper length in 0.01 mm.
int pixels(int length, int dpi) { return static_cast<int>(length / 2540.0 * dpi + 0.5); }

int runRender(int argc, char** argv)
{
    constexpr const char* kName = "render";
    int page = 0;
    if (argc < 4 || !parseInt(argv[2], &page) || page < 0)
        return qvrprobe::usage(kName);
    qvrprobe::ReportRun run;
    if (qvrprobe::openReport(kName, run, argv[1]) != 0)
        return qvrprobe::kExitFailure;
    int dpi = kDefaultDpi;
    if (const int r = readOptions(kName, run, argc, argv, 4, &dpi); r != 0)
        return r;
    const int pages = qvrprobe::layOutPages(kName, run);
    CRQrcRPT& report = run.report();
    if (pages < 0)
        return qvrprobe::kExitFailure;
    if (page >= pages)
        return qvrprobe::fail(kName, "the report has %d pages", pages);
    _RQRCRPT_PAPERINFO_ paper{};
    if (report.GetPaperInformation(page, &paper) != 0)
        return qvrprobe::fail(kName, "page %d has no paper%s", page, qvrprobe::engineError());
    const int width = pixels(paper.paper.right, dpi), height = pixels(paper.paper.bottom, dpi);
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > 400LL * 1000 * 1000)
        return qvrprobe::fail(kName, "a page of %d x %d pixels cannot be drawn", width, height);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return qvrprobe::fail(kName, "no memory for the image");
    image.fill(Qt::white);
    int drawn = 0;
    {
        std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
        CRQcDC dc;
        dc.SpecifyDC(device.get(), 1, 1);
        dc.SetDeviceInfoMM(dpi, dpi);
        drawn = report.DrawPage(&dc, page);
        dc.DeleteDC();
    }
    if (drawn != 0)
        return qvrprobe::fail(kName, "page %d cannot be drawn%s", page, qvrprobe::engineError());
    if (!image.save(QString::fromUtf8(argv[3]), "PNG"))
        return qvrprobe::fail(kName, "cannot write %s", argv[3]);
    return 0;
}

int runDump(int argc, char** argv)
{
    constexpr const char* kName = "dump";
    if (argc < 3)
        return qvrprobe::usage(kName);
    qvrprobe::ReportRun run;
    if (qvrprobe::openReport(kName, run, argv[1]) != 0)
        return qvrprobe::kExitFailure;
    if (const int r = readOptions(kName, run, argc, argv, 3, nullptr); r != 0)
        return r;
    const int pages = qvrprobe::layOutPages(kName, run);
    CRQrcRPT& report = run.report();
    if (pages < 0)
        return qvrprobe::kExitFailure;
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr)
        return qvrprobe::fail(kName, "cannot write %s", argv[2]);
    CRQcDC_OUT out;
    out.SetFile(file);
    out.SetFilter(0x0F);  // every text style
    int result = 0;
    for (int page = 0; page < pages && result == 0; ++page) {
        _RQRCRPT_PAPERINFO_ paper{};
        if (report.GetPaperInformation(page, &paper) != 0) {
            result = qvrprobe::fail(kName, "page %d has no paper%s", page, qvrprobe::engineError());
            break;
        }
        qvr::gdi::DeviceMetrics metrics;
        metrics.logPixelsX = metrics.logPixelsY = kDefaultDpi;
        metrics.horzRes = pixels(paper.paper.right, kDefaultDpi);
        metrics.vertRes = pixels(paper.paper.bottom, kDefaultDpi);
        metrics.horzSize = paper.paper.right / 100;
        metrics.vertSize = paper.paper.bottom / 100;
        std::unique_ptr<CDC> device = qvr::gdi::CreateNullDevice(metrics);
        CRQcDC dc;
        dc.SpecifyDC(device.get(), 1, 1);
        dc.SetDeviceInfoMM(kDefaultDpi, kDefaultDpi);
        dc.SetDcOut(&out);
        // The page drawing writes the page's start and end itself.
        if (report.DrawPage(&dc, page) != 0)
            result = qvrprobe::fail(kName, "page %d cannot be drawn%s", page, qvrprobe::engineError());
        dc.SetDcOut(nullptr);
        dc.DeleteDC();
    }
    out.SetFile(nullptr);
    if (std::fclose(file) != 0 && result == 0)
        result = qvrprobe::fail(kName, "cannot write %s", argv[2]);
    return result;
}

const qvrprobe::Registration kRender({"render", "REPORT PAGE OUT.png [--dpi N] [--data NAME=FILE.csv ...] [--cmd FILE]",
                                      "draws one page (from 0) of a report file or UTF-8 attribute text tree "
                                      "onto an image at N dpi (96) and saves it as PNG",
                                      runRender});
const qvrprobe::Registration kDump({"dump", "REPORT OUT.xml [--data NAME=FILE.csv ...] [--cmd FILE]",
                                    "draws every page of a report file or UTF-8 attribute text tree and writes "
                                    "the text-position dump of every page",
                                    runDump});

}  // namespace
