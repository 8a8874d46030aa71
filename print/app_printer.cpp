#include "print/app_printer.h"

#include <cstring>
#include <string_view>

#include "core/error_record.h"
#include "platform/print/devmode.h"
#include "platform/print/framework_printer.h"
#include "platform/print/winspool.h"
#include "platform/ui/msgbox.h"

using qvr::HGlobal;

namespace {

// Source and positions under which memory failures of the set-up blocks
// have always been logged.
constexpr const char* kModule = "rqrcprint";
constexpr int kLineDevModeAlloc = 2334;
constexpr int kLineDevModeLock = 2341;
constexpr int kLineDevNamesAlloc = 2400;
constexpr int kLineDevNamesLock = 2407;

// The entry a printer gets when the [Devices] section does not list it.
constexpr const char* kDefaultDevicesEntry = "winspool,LPT1:";
constexpr unsigned kEntryBytes = 1024;

void releaseBlock(HGlobal h) {
    if (!h) return;
    while (qvr::GlobalUnlock(h)) {
    }
    qvr::GlobalFree(h);
}

// The process-wide pair, freed when the process ends.
struct AppPrinterHandles {
    HGlobal devMode = nullptr;
    HGlobal devNames = nullptr;
    ~AppPrinterHandles() {
        releaseBlock(devMode);
        releaseBlock(devNames);
    }
};

AppPrinterHandles g_handles;

void store(HGlobal& slot, HGlobal h) {
    // Copy first: h may be the handle held now.
    HGlobal copy = RQrcCopyHandle(h);
    releaseBlock(slot);
    slot = copy;
}

// The text at offset of a block of size bytes, when it is terminated
// inside the block.
bool textAt(const char* block, std::size_t size, std::size_t offset, std::string& out) {
    if (offset >= size) return false;
    const void* end = std::memchr(block + offset, '\0', size - offset);
    if (!end) return false;
    out.assign(block + offset, static_cast<const char*>(end));
    return true;
}

}  // namespace

HGlobal RQrcGetDevMode() { return g_handles.devMode; }
HGlobal RQrcGetDevNames() { return g_handles.devNames; }
void RQrcSetDevMode(HGlobal h) { store(g_handles.devMode, h); }
void RQrcSetDevNames(HGlobal h) { store(g_handles.devNames, h); }

HGlobal RQrcCopyHandle(HGlobal h) {
    if (!h) return nullptr;
    const void* src = qvr::GlobalLock(h);
    if (!src) return nullptr;
    std::size_t size = qvr::GlobalSize(h);
    HGlobal copy = qvr::GlobalAlloc(qvr::kGptr, size);
    void* dst = qvr::GlobalLock(copy);
    if (dst) {
        std::memcpy(dst, src, size);
        qvr::GlobalUnlock(copy);
    } else {
        qvr::GlobalFree(copy);
        copy = nullptr;
    }
    qvr::GlobalUnlock(h);
    return copy;
}

int RQrcPrinterStatics::sSelectPrinter(const char* printerName) {
    if (!printerName || !*printerName) {
        qvr::appSelectPrinter(nullptr, nullptr, true);
        return 0;
    }
    HGlobal devMode = nullptr, devNames = nullptr;
    if (sGetPrinterHandles(printerName, &devMode, &devNames) != 0) return -1;
    RQrcSetDevMode(devMode);
    RQrcSetDevNames(devNames);
    qvr::appSelectPrinter(devNames, devMode, true);
    return 0;
}

int RQrcPrinterStatics::sSelectPrinterHandles(HGlobal devMode, HGlobal devNames) {
    if (!devMode || !devNames) return -1;
    RQrcSetDevMode(devMode);
    RQrcSetDevNames(devNames);
    qvr::appSelectPrinter(RQrcCopyHandle(devNames), RQrcCopyHandle(devMode), true);
    return 0;
}

int RQrcPrinterStatics::sGetPrinterHandles(const char* printerName, HGlobal* devMode, HGlobal* devNames) {
    if (!printerName || !*printerName || !devMode || !devNames) return -1;
    qvr::HPRINTER printer = nullptr;
    if (!qvr::OpenPrinter(printerName, &printer)) return 1;
    qvr::ClosePrinter(printer);
    HGlobal mode = nullptr, names = nullptr;
    if (sCreateDevMode(printerName, &mode) != 0) return -1;
    if (sCreateDevNames(printerName, &names) != 0) {
        releaseBlock(mode);
        return -1;
    }
    *devMode = mode;
    *devNames = names;
    return 0;
}

int RQrcPrinterStatics::sCreateDevMode(const char* printerName, HGlobal* devMode) {
    if (!printerName || !*printerName || !devMode) return -1;
    long size = qvr::DocumentProperties(nullptr, printerName, nullptr, nullptr, 0);
    if (size <= 0) return 1;  // a printer the spooler does not know
    HGlobal h = qvr::GlobalAlloc(qvr::kGptr, static_cast<std::size_t>(size));
    if (!h) {
        RQcSetError(kModule, kLineDevModeAlloc, RQC_ERR_GENERAL, u"DEVMODE: out of memory (%d bytes)",
                    static_cast<int>(size));
        return -1;
    }
    auto* dm = static_cast<DEVMODE*>(qvr::GlobalLock(h));
    if (!dm) {
        RQcSetError(kModule, kLineDevModeLock, RQC_ERR_GENERAL, u"DEVMODE: block cannot be locked");
        qvr::GlobalFree(h);
        return -1;
    }
    bool ok = static_cast<std::size_t>(size) >= sizeof(DEVMODE) &&
              qvr::DocumentProperties(nullptr, printerName, dm, nullptr, DM_OUT_BUFFER) == qvr::kIdOk;
    qvr::GlobalUnlock(h);
    if (!ok) {
        qvr::GlobalFree(h);
        return 1;
    }
    *devMode = h;
    return 0;
}

int RQrcPrinterStatics::sCreateDevNames(const char* printerName, HGlobal* devNames) {
    if (!printerName || !*printerName || !devNames) return -1;
    char entry[kEntryBytes];
    if (qvr::GetProfileString("Devices", printerName, kDefaultDevicesEntry, entry, sizeof entry) == 0) return -1;
    std::string_view text(entry);
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return -1;
    std::string_view driver = text.substr(0, comma);
    std::string_view port = text.substr(comma + 1);
    port = port.substr(0, port.find(','));
    if (driver.empty() || port.empty()) return -1;
    std::string_view device(printerName);

    const std::size_t total = sizeof(DEVNAMES) + driver.size() + device.size() + port.size() + 3;
    if (total > 0xFFFF) return -1;  // offsets are 16 bits
    HGlobal h = qvr::GlobalAlloc(qvr::kGptr, total);
    if (!h) {
        RQcSetError(kModule, kLineDevNamesAlloc, RQC_ERR_GENERAL, u"DEVNAMES: out of memory (%d bytes)",
                    static_cast<int>(total));
        return -1;
    }
    auto* p = static_cast<char*>(qvr::GlobalLock(h));
    if (!p) {
        RQcSetError(kModule, kLineDevNamesLock, RQC_ERR_GENERAL, u"DEVNAMES: block cannot be locked");
        qvr::GlobalFree(h);
        return -1;
    }
    DEVNAMES dn{};
    dn.wDriverOffset = sizeof(DEVNAMES);
    dn.wDeviceOffset = static_cast<std::uint16_t>(driver.size() + 9);
    dn.wOutputOffset = static_cast<std::uint16_t>(driver.size() + device.size() + 10);
    dn.wDefault = 0;
    std::memcpy(p, &dn, sizeof dn);
    std::memcpy(p + dn.wDriverOffset, driver.data(), driver.size());
    std::memcpy(p + dn.wDeviceOffset, device.data(), device.size());
    std::memcpy(p + dn.wOutputOffset, port.data(), port.size());
    // The block is zeroed: every text is already terminated.
    qvr::GlobalUnlock(h);
    *devNames = h;
    return 0;
}

int RQrcPrinterStatics::sGetDevicePort(HGlobal devNames, std::string& device, std::string& port) {
    device.clear();
    port.clear();
    if (!devNames) return 0;
    const auto* p = static_cast<const char*>(qvr::GlobalLock(devNames));
    if (!p) return 0;
    std::size_t size = qvr::GlobalSize(devNames);
    bool ok = false;
    if (size >= sizeof(DEVNAMES)) {
        DEVNAMES dn;
        std::memcpy(&dn, p, sizeof dn);
        ok = textAt(p, size, dn.wDeviceOffset, device) && textAt(p, size, dn.wOutputOffset, port);
    }
    qvr::GlobalUnlock(devNames);
    if (!ok) {
        device.clear();
        port.clear();
        return 0;
    }
    return 1;
}

std::string RQrcPrinterStatics::sGetDriver(HGlobal devNames) {
    std::string driver;
    if (!devNames) return driver;
    const auto* p = static_cast<const char*>(qvr::GlobalLock(devNames));
    if (!p) return driver;
    const std::size_t size = qvr::GlobalSize(devNames);
    if (size >= sizeof(DEVNAMES)) {
        DEVNAMES dn;
        std::memcpy(&dn, p, sizeof dn);
        if (!textAt(p, size, dn.wDriverOffset, driver)) driver.clear();
    }
    qvr::GlobalUnlock(devNames);
    return driver;
}

int RQrcPrinterStatics::sGetPaperCount() { return RQrcPaperTableCount(); }

_RQRCPRINT_PAPER_ RQrcPrinterStatics::sGetPaper(int index) { return RQrcPaperTableRow(index); }

_RQRCPRINT_PAPER_ RQrcPrinterStatics::sSearchPaper(int paperId) { return RQrcPaperTableFind(paperId); }
