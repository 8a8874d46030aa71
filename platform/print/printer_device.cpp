#include "platform/print/printer_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPageSize>
#include <QSizeF>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fs/file_open.h"
#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/print/cups_connection.h"
#include "platform/print/printers.h"
#include "platform/print/winspool.h"
#include "platform/text/codepage.h"

namespace qvr {

namespace {

using namespace cupsconn;

constexpr std::int32_t kA4Width = 2100, kA4Height = 2970;  // 0.1 mm

std::atomic<int> g_jobNumber{0};

// The process's file mode creation mask, read without changing it (the
// status file has it since Linux 4.7; before, it is set back at once).
mode_t currentUmask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Fields of a DEVMODE that a caller's record sets over the printer's.
constexpr std::uint32_t kTakenFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                                       DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX |
                                       DM_YRESOLUTION | DM_COLLATE | DM_FORMNAME;

// Lays the fields that from names in its dmFields over into.
void overlay(DEVMODE& into, const DEVMODE& from) {
    const std::uint32_t f = from.dmFields & kTakenFields;
    if (f & DM_ORIENTATION) into.dmOrientation = from.dmOrientation;
    if (f & DM_PAPERSIZE) into.dmPaperSize = from.dmPaperSize;
    if (f & DM_PAPERLENGTH) into.dmPaperLength = from.dmPaperLength;
    if (f & DM_PAPERWIDTH) into.dmPaperWidth = from.dmPaperWidth;
    if (f & DM_SCALE) into.dmScale = from.dmScale;
    if (f & DM_COPIES) into.dmCopies = from.dmCopies;
    if (f & DM_DEFAULTSOURCE) into.dmDefaultSource = from.dmDefaultSource;
    if (f & DM_PRINTQUALITY) into.dmPrintQuality = from.dmPrintQuality;
    if (f & DM_COLOR) into.dmColor = from.dmColor;
    if (f & DM_DUPLEX) into.dmDuplex = from.dmDuplex;
    if (f & DM_YRESOLUTION) into.dmYResolution = from.dmYResolution;
    if (f & DM_COLLATE) into.dmCollate = from.dmCollate;
    if (f & DM_FORMNAME) std::memcpy(into.dmFormName, from.dmFormName, sizeof into.dmFormName);
    into.dmFormName[sizeof into.dmFormName - 1] = '\0';
    // A paper given by number alone stands for that paper, not for a size
    // that came with the printer's default.
    if ((f & DM_PAPERSIZE) && !(f & (DM_PAPERWIDTH | DM_PAPERLENGTH)))
        into.dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
    into.dmFields |= f;
}

int pixels(std::int32_t tenthsMm) {
    return static_cast<int>(std::lround(tenthsMm * static_cast<double>(kPrinterDpi) / 254.0));
}

std::string mmText(std::int32_t tenthsMm) {
    char buf[32];
    if (tenthsMm % 10 == 0) std::snprintf(buf, sizeof buf, "%d", tenthsMm / 10);
    else std::snprintf(buf, sizeof buf, "%d.%d", tenthsMm / 10, tenthsMm % 10);
    return buf;
}

// Copies the selected objects and the attributes of one device to another.
void carryState(CDC* from, CDC* to) {
    if (from == nullptr || to == nullptr) return;
    for (int kind : {OBJ_FONT, OBJ_PEN, OBJ_BRUSH})
        if (HGDIOBJ o = from->GetCurrentObject(kind)) to->SelectObject(o);
    to->SetTextColor(from->GetTextColor());
    to->SetBkColor(from->GetBkColor());
    to->SetBkMode(from->GetBkMode());
    to->SetROP2(from->GetROP2());
    to->SetTextAlign(from->GetTextAlign());
    to->SetTextCharacterExtra(from->GetTextCharacterExtra());
    to->SetStretchBltMode(from->GetStretchBltMode());
    POINT p{};
    if (from->GetCurrentPositionEx(&p)) to->MoveToEx(p.x, p.y, nullptr);
}

struct OptionList {
    int count = 0;
    cups_option_t* options = nullptr;
    ~OptionList() { cupsFreeOptions(count, options); }
    void add(const char* name, const std::string& value) { count = cupsAddOption(name, value.c_str(), count, &options); }
};

struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct DinfoDeleter {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};

}  // namespace

struct PrinterDevice::Impl {
    std::string name;  // code page, the queue's spelling
    PrinterCapabilities caps;
    DEVMODE devMode{};  // in force for the next page

    std::unique_ptr<CDC> idle;  // between pages: measures only
    CDC* page = nullptr;        // the PDF page being drawn
    CDC* preview = nullptr;     // a print preview's page, drawn instead
    PrinterPage pagePaper;      // its paper

    bool docOpen = false;
    bool firstPageSeen = false;
    DEVMODE jobMode{};  // the settings of the first page: the job's options
    std::string title;  // UTF-8
    std::string outputPath;  // the file to print to (OS path); empty for the spooler
    bool replaceOutput = false;
    std::string tempPath;    // where the PDF is drawn
    std::unique_ptr<gdi::PdfDocument> pdf;
    int pageCount = 0;

    PrinterResetCache resetCache;
    int spoolerJob = 0;
    int error = 0;

    PrinterPage paperOf(const DEVMODE& dm) const;
    void makeIdle();
    void dropJob();
    bool submit();
    bool moveToOutput();
};

PrinterPage PrinterDevice::Impl::paperOf(const DEVMODE& dm) const {
    PrinterPage p;
    const std::uint32_t f = dm.dmFields;
    const int id = static_cast<std::uint16_t>(dm.dmPaperSize);
    if ((f & DM_PAPERSIZE) && id == static_cast<std::uint16_t>(DMPAPER_USER) && (f & DM_PAPERWIDTH) &&
        (f & DM_PAPERLENGTH) && dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
        p.width = dm.dmPaperWidth;
        p.height = dm.dmPaperLength;
        p.keyword = "Custom." + mmText(p.width) + "x" + mmText(p.height) + "mm";
    } else if ((f & DM_PAPERSIZE) && id != 0) {
        if (const PrinterPaper* pp = findPaper(caps, static_cast<std::uint16_t>(id)); pp && pp->width > 0 &&
                                                                                        pp->height > 0) {
            p.width = pp->width;
            p.height = pp->height;
            p.keyword = pp->keyword;
        } else {
            // A standard paper the printer does not list: its own size.
            const QPageSize qs(QPageSize::id(id));
            if (qs.isValid() && qs.id() != QPageSize::Custom) {
                const QSizeF mm = qs.size(QPageSize::Millimeter);
                p.width = static_cast<std::int32_t>(std::lround(mm.width() * 10));
                p.height = static_cast<std::int32_t>(std::lround(mm.height() * 10));
                p.keyword = qs.key().toStdString();
            }
        }
    }
    if (p.width <= 0 || p.height <= 0) {
        if (const PrinterPaper* pp = findPaper(caps, caps.defaultPaper); pp && pp->width > 0 && pp->height > 0) {
            p.width = pp->width;
            p.height = pp->height;
            p.keyword = pp->keyword;
        } else {
            p.width = kA4Width;
            p.height = kA4Height;
            p.keyword = "A4";
        }
    }
    if ((f & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE) {
        std::swap(p.width, p.height);
        p.landscape = true;
    }
    return p;
}

void PrinterDevice::Impl::makeIdle() {
    const PrinterPage p = paperOf(devMode);
    gdi::DeviceMetrics m;
    m.horzRes = pixels(p.width);
    m.vertRes = pixels(p.height);
    m.horzSize = static_cast<int>(std::lround(p.width / 10.0));
    m.vertSize = static_cast<int>(std::lround(p.height / 10.0));
    m.logPixelsX = m.logPixelsY = kPrinterDpi;
    m.bitsPixel = 32;
    m.technology = DT_RASPRINTER;
    std::unique_ptr<CDC> next = gdi::CreateNullDevice(m);
    carryState(page != nullptr ? page : idle.get(), next.get());
    idle = std::move(next);
}

void PrinterDevice::Impl::dropJob() {
    if (page != nullptr) {
        carryState(page, idle.get());
        page = nullptr;
    }
    pdf.reset();
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        tempPath.clear();
    }
    docOpen = false;
    firstPageSeen = false;
    pageCount = 0;
}

bool PrinterDevice::Impl::submit() {
    const std::string queue = ansiToUtf8(name);
    Http http = connectScheduler(kPrinterTimeoutMs);
    if (!http) {
        error = ECONNREFUSED;
        return false;
    }
    std::unique_ptr<cups_dest_t, DestDeleter> dest(cupsGetNamedDest(http.get(), queue.c_str(), nullptr));
    if (!dest) {
        error = ENOENT;
        return false;
    }
    std::unique_ptr<cups_dinfo_t, DinfoDeleter> info(cupsCopyDestInfo(http.get(), dest.get()));

    OptionList options;
    const DEVMODE& dm = jobMode;
    if ((dm.dmFields & DM_COPIES) && dm.dmCopies > 1) options.add("copies", std::to_string(dm.dmCopies));
    if (dm.dmFields & DM_COLLATE) {
        const bool collate = dm.dmCollate != DMCOLLATE_FALSE;
        options.add("collate", collate ? "true" : "false");
        options.add("multiple-document-handling",
                    collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
    }
    const PrinterPage first = paperOf(dm);
    if (!first.keyword.empty()) options.add("media", first.keyword);
    if (dm.dmFields & DM_DEFAULTSOURCE)
        if (const PrinterTray* t = findTray(caps, static_cast<std::uint16_t>(dm.dmDefaultSource)))
            options.add("media-source", t->keyword);

    int job = 0;
    const char* jobTitle = title.empty() ? "Untitled" : title.c_str();
    if (cupsCreateDestJob(http.get(), dest.get(), info.get(), &job, jobTitle, options.count, options.options) >
            IPP_STATUS_OK_EVENTS_COMPLETE ||
        job <= 0) {
        error = EIO;
        return false;
    }
    bool ok = cupsStartDestDocument(http.get(), dest.get(), info.get(), job, jobTitle, CUPS_FORMAT_PDF, 0, nullptr,
                                    1) == HTTP_STATUS_CONTINUE;
    if (ok) {
        const int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0;
        std::vector<char> buf(64 * 1024);
        while (ok) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = cupsWriteRequestData(http.get(), buf.data(), static_cast<std::size_t>(n)) == HTTP_STATUS_CONTINUE;
        }
        if (fd >= 0) ::close(fd);
        // The document is always finished, so that the connection is left
        // in order; a failed write makes the job one to cancel.
        const ipp_status_t finished = cupsFinishDestDocument(http.get(), dest.get(), info.get());
        ok = ok && finished <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    if (!ok) {
        cupsCancelDestJob(http.get(), dest.get(), job);
        error = EIO;
        return false;
    }
    spoolerJob = job;
    return true;
}

bool PrinterDevice::Impl::moveToOutput() {
    // The page file was made private while it was drawn; the document the
    // user printed is an ordinary file of theirs.
    if (::chmod(tempPath.c_str(), 0666 & ~currentUmask()) != 0) {
        error = errno;
        return false;
    }
    if (replaceOutput) {
        if (::rename(tempPath.c_str(), outputPath.c_str()) != 0) {
            error = errno;
            return false;
        }
    } else {
        // A file that appeared since StartDoc is not replaced either.
        if (::link(tempPath.c_str(), outputPath.c_str()) != 0) {
            error = errno;
            return false;
        }
        ::unlink(tempPath.c_str());
    }
    tempPath.clear();
    return true;
}

PrinterDevice::PrinterDevice(std::unique_ptr<Impl> impl) : d(std::move(impl)) { d->makeIdle(); }

PrinterDevice::~PrinterDevice() {
    if (d->docOpen) d->dropJob();
}

CDC* PrinterDevice::forwardTarget() {
    if (d->preview != nullptr) return d->preview;
    return d->page != nullptr ? d->page : d->idle.get();
}

void PrinterDevice::setPreviewTarget(CDC* target) { d->preview = target; }

int PrinterDevice::GetDeviceCaps(int index) {
    const PrinterPage p = currentPage();
    switch (index) {
    case HORZRES:
    case PHYSICALWIDTH: return pixels(p.width);
    case VERTRES:
    case PHYSICALHEIGHT: return pixels(p.height);
    case HORZSIZE: return static_cast<int>(std::lround(p.width / 10.0));
    case VERTSIZE: return static_cast<int>(std::lround(p.height / 10.0));
    case LOGPIXELSX:
    case LOGPIXELSY: return kPrinterDpi;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    case TECHNOLOGY: return DT_RASPRINTER;
    default: return forwardTarget()->GetDeviceCaps(index);
    }
}

int PrinterDevice::StartDoc(const DOCINFO* info) {
    d->error = 0;
    if (d->docOpen || info == nullptr) {
        d->error = EINVAL;
        return SP_ERROR;
    }
    d->title = info->lpszDocName ? ansiToUtf8(info->lpszDocName) : std::string();
    d->outputPath.clear();
    d->replaceOutput = (info->fwType & DI_REPLACE_OUTPUT) != 0;
    std::string pattern;
    if (info->lpszOutput != nullptr && *info->lpszOutput != '\0') {
        d->outputPath = osPathFromAnsi(info->lpszOutput);
        struct stat st;
        if (::lstat(d->outputPath.c_str(), &st) == 0 && (!d->replaceOutput || !S_ISREG(st.st_mode))) {
            d->error = EEXIST;
            return SP_ERROR;
        }
        // Drawn beside the target, so that it ends up there in one step.
        pattern = d->outputPath + ".XXXXXX";
    } else {
        const char* t = std::getenv("TMPDIR");
        pattern = std::string(t && *t ? t : "/tmp") + "/qvr-print-XXXXXX";
    }
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) {
        d->error = errno;
        return SP_ERROR;
    }
    ::close(fd);
    d->tempPath = buf.data();
    d->pdf = std::make_unique<gdi::PdfDocument>(d->tempPath, kPrinterDpi);
    d->docOpen = true;
    d->firstPageSeen = false;
    d->pageCount = 0;
    d->spoolerJob = 0;
    d->resetCache = PrinterResetCache{};
    return ++g_jobNumber;
}

int PrinterDevice::StartPage() {
    d->error = 0;
    if (!d->docOpen || d->page != nullptr) {
        d->error = EINVAL;
        return SP_ERROR;
    }
    const PrinterPage p = d->paperOf(d->devMode);
    CDC* page = d->pdf->StartPage(p.width * 10, p.height * 10);
    if (page == nullptr) {
        d->error = EIO;
        return SP_ERROR;
    }
    carryState(d->idle.get(), page);
    d->page = page;
    d->pagePaper = p;
    if (!d->firstPageSeen) {
        d->jobMode = d->devMode;
        d->firstPageSeen = true;
    }
    ++d->pageCount;
    return 1;
}

int PrinterDevice::EndPage() {
    d->error = 0;
    if (d->page == nullptr) {
        d->error = EINVAL;
        return SP_ERROR;
    }
    d->makeIdle();  // takes the page's state
    d->page = nullptr;
    if (!d->pdf->EndPage()) {
        d->error = EIO;
        return SP_ERROR;
    }
    return 1;
}

int PrinterDevice::EndDoc() {
    d->error = 0;
    if (!d->docOpen) {
        d->error = EINVAL;
        return SP_ERROR;
    }
    if (d->page != nullptr && EndPage() <= 0) {
        const int why = d->error;
        d->dropJob();
        d->error = why;
        return SP_ERROR;
    }
    bool ok = true;
    if (d->pageCount > 0) {
        ok = d->pdf->EndDoc();
        d->pdf.reset();
        if (!ok) d->error = EIO;
        else if (d->outputPath.empty()) ok = d->submit();
        else ok = d->moveToOutput();
    }
    const int why = d->error;
    d->dropJob();
    d->error = why;
    return ok ? 1 : SP_ERROR;
}

int PrinterDevice::AbortDoc() {
    d->error = 0;
    if (!d->docOpen) {
        d->error = EINVAL;
        return SP_ERROR;
    }
    d->dropJob();
    return 1;
}

PrinterDevice* PrinterDevice::ResetDC(const DEVMODE* devMode) {
    d->error = 0;
    if (devMode == nullptr || devMode->dmSize != sizeof(DEVMODE)) {
        d->error = EINVAL;
        return nullptr;
    }
    overlay(d->devMode, *devMode);
    if (d->page == nullptr) d->makeIdle();
    return this;
}

const std::string& PrinterDevice::printerName() const { return d->name; }
const DEVMODE& PrinterDevice::devMode() const { return d->devMode; }
PrinterResetCache& PrinterDevice::resetCache() { return d->resetCache; }
bool PrinterDevice::docOpen() const { return d->docOpen; }
bool PrinterDevice::pageOpen() const { return d->page != nullptr; }
int PrinterDevice::spoolerJobId() const { return d->spoolerJob; }
int PrinterDevice::lastError() const { return d->error; }

PrinterPage PrinterDevice::currentPage() const { return d->page != nullptr ? d->pagePaper : d->paperOf(d->devMode); }

std::unique_ptr<PrinterDevice> CreatePrinterDC(const char* /*driver*/, const char* device, const char* /*port*/,
                                               const DEVMODE* devMode) {
    if (device == nullptr || *device == '\0') return nullptr;
    if (devMode != nullptr && devMode->dmSize != sizeof(DEVMODE)) return nullptr;
    auto impl = std::make_unique<PrinterDevice::Impl>();
    PrinterInfo info;
    if (!findPrinter(device, &info) || !printerCapabilities(info.name, &impl->caps)) return nullptr;
    impl->name = info.name;
    if (DocumentProperties(nullptr, impl->name.c_str(), &impl->devMode, nullptr, DM_OUT_BUFFER) != 1) return nullptr;
    if (devMode != nullptr) overlay(impl->devMode, *devMode);
    return std::unique_ptr<PrinterDevice>(new PrinterDevice(std::move(impl)));
}

PrinterDevice* AsPrinterDevice(CDC* dc) { return dynamic_cast<PrinterDevice*>(dc); }

}  // namespace qvr
