/*
 * Asks the CUPS scheduler over IPP which local queues exist, which one is the default, and what
 * papers, trays, colour and copies a queue offers. The calls that take a timeout open a connection
 * of their own, fetch the queue list and compare names in code-page spelling; just the table of
 * standard papers is kept between calls. Capabilities come from the queue's PPD when it can be
 * read, else from its IPP media attributes. Both ways feed CapsBuilder, which gives papers and
 * trays their 16-bit DEVMODE numbers. Papers are numbered in its finish(), so that must run after
 * the last paper is added and before the result is handed out.
 */
#include "platform/print/printers.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <QPageSize>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/print/cups_connection.h"
#include "platform/print/devmode.h"
#include "platform/text/codepage.h"

namespace qvr {

namespace {

using namespace cupsconn;

// Limits on what a scheduler or PPD may make us hold.
constexpr int kMaxPapers = 4096;
constexpr int kMaxTrays = 1024;
constexpr off_t kMaxPpdBytes = 16 * 1024 * 1024;
constexpr std::int32_t kMaxExtent = 32767;  // a DEVMODE length is 16 bits
constexpr std::int32_t kAnySizeMin = 10;    // 1 mm: printers that list no paper
// Inclusive on both sides: a width of 2100 is met by anything from 2090 to 2110.
constexpr std::int32_t kSizeTolerance = 10; // 1 mm when telling a standard paper by its size
// Windows leaves numbers from 256 up to the driver (DMPAPER_USER, DMBIN_USER), so papers and trays
// without a standard number start here. The taken flags in numberPapers() have this size and rely
// on standard numbers staying below it.
constexpr std::uint16_t kFirstOwnId = 256;

// ---- connection: platform/print/cups_connection.h ------------------------

// Sends request (taken over) and returns a successful answer, else NULL.
Ipp doRequest(http_t* http, ipp_t* request) {
    // cupsDoRequest frees the request whether or not it succeeds, so a caller must not touch it
    // after this function.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    Ipp answer(cupsDoRequest(http, request, "/"));
    // This is the highest of the successful IPP codes, so answers with a mild remark, such as
    // ignored attributes, still count. After a failure cupsLastError() holds the reason, which
    // fetchQueues() reads.
    if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return nullptr;
    return answer;
}

void requestAttributes(ipp_t* request, const char* const* names, int count) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, names);
}

// A missing attribute or a value that is no text gives "", so the result can go straight into a
// std::string, which must not be built from NULL. The pointer belongs to the answer and must be
// copied before that is freed.
const char* stringOf(ipp_attribute_t* a) {
    const char* s = a ? ippGetString(a, 0, nullptr) : nullptr;
    return s ? s : "";
}

// ---- text ------------------------------------------------------------------

// UTF-8 from the scheduler -> code page; *lossy when a character had no
// place in the code page.
std::string toAnsi(std::string_view utf8, bool* lossy = nullptr) {
    bool used = false;
    std::string s = systemCodePage().encode(utf8ToUtf16(utf8), &used);
    if (lossy) *lossy = used;
    return s;
}

// Folds ASCII letters alone and ignores the locale: "Laser" equals "LASER", but bytes from 0x80 up
// must agree exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// ---- queues ----------------------------------------------------------------

struct Queue {
    // Kept beside the code-page name because the PPD's path on the scheduler is built from the
    // UTF-8 spelling.
    std::string utf8Name;
    std::string utf8Uri;  // the queue's own URI (printers and classes differ)
    PrinterInfo info;  // code page
};

// Keeps "no answer" (nullopt) apart from "no queues" (an empty vector), so that callers can tell a
// failure from an empty system.
std::optional<std::vector<Queue>> fetchQueues(http_t* http) {
    static const char* const kAttrs[] = {"printer-name",     "printer-type",          "printer-uri-supported",
                                         "printer-info",     "printer-location",      "printer-make-and-model"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    requestAttributes(request, kAttrs, static_cast<int>(std::size(kAttrs)));
    Ipp answer = doRequest(http, request);
    if (!answer) {
        // A scheduler without any queue answers "not found".
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<Queue>{};
        return std::nullopt;
    }
    std::vector<Queue> queues;
    ipp_attribute_t* a = ippFirstAttribute(answer.get());
    // The answer is one flat list in which each printer is a run of printer-group attributes,
    // parted from the next run by a separator of another group. The outer loop skips to a run and
    // the inner loop uses it up, so each turn moves forward and the last one ends with a NULL
    // attribute.
    while (a) {
        while (a && ippGetGroupTag(a) != IPP_TAG_PRINTER) a = ippNextAttribute(answer.get());
        if (!a) break;
        std::string name, uri, info, location, model;
        int type = 0;
        for (; a && ippGetGroupTag(a) == IPP_TAG_PRINTER; a = ippNextAttribute(answer.get())) {
            const char* n = ippGetName(a);
            // strcmp must not be given NULL; continue still runs the loop's step to the next
            // attribute.
            if (!n) continue;
            if (!std::strcmp(n, "printer-name")) name = stringOf(a);
            else if (!std::strcmp(n, "printer-uri-supported")) uri = stringOf(a);
            else if (!std::strcmp(n, "printer-info")) info = stringOf(a);
            else if (!std::strcmp(n, "printer-location")) location = stringOf(a);
            else if (!std::strcmp(n, "printer-make-and-model")) model = stringOf(a);
            else if (!std::strcmp(n, "printer-type")) type = ippGetInteger(a, 0);
        }
        // Leaves out queues that live on another machine or were merely discovered on the network.
        // An answer without printer-type leaves the type 0, which passes as a local queue.
        if (name.empty() || (type & (CUPS_PRINTER_REMOTE | CUPS_PRINTER_DISCOVERED))) continue;
        bool lossy = false;
        Queue q;
        q.info.name = toAnsi(name, &lossy);
        if (lossy) continue;  // could never be named back
        q.utf8Name = name;
        if (uri.empty()) uri = "ipp://localhost/printers/" + name;
        q.utf8Uri = uri;
        q.info.port = toAnsi(uri);
        q.info.comment = toAnsi(info);
        q.info.location = toAnsi(location);
        q.info.model = toAnsi(model);
        queues.push_back(std::move(q));
    }
    return queues;
}

// The first match wins. The result points into queues, so the vector must outlive it and stay
// unchanged.
const Queue* matchQueue(const std::vector<Queue>& queues, std::string_view ansiName) {
    for (const Queue& q : queues)
        if (equalsNoCase(q.info.name, ansiName)) return &q;
    return nullptr;
}

// ---- default printer -------------------------------------------------------

// The name of the "Default" line of an lpoptions file ("Default name[/instance] ...").
std::string lpoptionsDefault(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string line, found;
    std::size_t total = 0;
    while (std::getline(in, line)) {
        // The 1 stands for the newline, so that blank lines count towards the limit too. Past 1
        // MiB reading stops, but a name found before that is still returned.
        total += line.size() + 1;
        if (total > (1u << 20)) break;  // not an lpoptions file
        std::size_t p = 0;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        // The 8 is the seven letters of "default" and the blank that must follow. The length test
        // comes first, so line[p + 7] is inside the line when it is read; "Defaults x" is refused
        // by the blank test.
        if (line.size() - p < 8 || !equalsNoCase(std::string_view(line).substr(p, 7), "default") ||
            (line[p + 7] != ' ' && line[p + 7] != '\t'))
            continue;
        p += 7;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        // The name ends at a blank, at the '/' of an instance or at the CR of a DOS line end:
        // "Default Laser/draft sides=one-sided" gives "Laser".
        std::size_t e = p;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '/' && line[e] != '\r') ++e;
        if (e > p) found = line.substr(p, e - p);  // the last such line wins, as in CUPS
    }
    return found;
}

// An unset or empty HOME falls back to the password database. When that fails too the result is
// empty, and defaultPrinterName() skips the user's lpoptions file.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "";
    return {};
}

// Empty on any failure as well as when no default is set; pick() in defaultPrinterName() takes
// both as no candidate.
std::string schedulerDefault(http_t* http) {
    static const char* const kAttrs[] = {"printer-name"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    requestAttributes(request, kAttrs, 1);
    Ipp answer = doRequest(http, request);
    if (!answer) return {};
    return stringOf(ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME));
}

// ---- standard papers -------------------------------------------------------

struct StandardPaper {
    std::uint16_t id;
    std::int32_t width, height;  // 0.1 mm
    std::string key;             // the PPD name Qt gives it
};

// Every paper that has a Windows number, once, in ascending number.
const std::vector<StandardPaper>& standardPapers() {
    // Built on first use and not changed afterwards, which matters because Pending::standard keeps
    // pointers to its elements.
    static const std::vector<StandardPaper> table = [] {
        std::vector<StandardPaper> t;
        for (int i = 0; i <= QPageSize::LastPageSize; ++i) {
            auto qid = static_cast<QPageSize::PageSizeId>(i);
            int win = QPageSize::windowsId(qid);
            // Several Qt sizes may share one Windows number. QPageSize::id(win) gives the one Qt
            // prefers, and dropping the others keeps each number single. The upper bound keeps the
            // number a valid index for the taken flags.
            if (win <= 0 || win >= kFirstOwnId || QPageSize::id(win) != qid) continue;
            QSizeF mm = QPageSize::size(qid, QPageSize::Millimeter);
            // Rounded rather than cut, so that a floating-point 2158.99… for the 215.9 mm of
            // Letter still becomes 2159.
            t.push_back({static_cast<std::uint16_t>(win), static_cast<std::int32_t>(std::lround(mm.width() * 10)),
                         static_cast<std::int32_t>(std::lround(mm.height() * 10)), QPageSize::key(qid).toStdString()});
        }
        // The order decides standardBySize(): among papers of nearly the same size the lowest
        // number is found.
        std::sort(t.begin(), t.end(), [](const StandardPaper& a, const StandardPaper& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

// Width is held against width and height against height, so a sheet listed the other way round
// does not match.
bool closeTo(const StandardPaper& s, double w, double h) {
    return std::fabs(w - s.width) <= kSizeTolerance && std::fabs(h - s.height) <= kSizeTolerance;
}

// The standard paper a printer's paper is by its name (or the name before
// a '.' suffix such as ".Fullbleed"), when the size agrees.
const StandardPaper* standardByName(std::string_view keyword, double w, double h) {
    const auto& table = standardPapers();
    // "A4.Fullbleed" gives "A4". Without a dot find() returns npos and substr() keeps the whole
    // name, so the second turn merely repeats the first.
    std::string_view base = keyword.substr(0, keyword.find('.'));
    for (std::string_view k : {keyword, base})
        for (const StandardPaper& s : table)
            if (s.key == k && closeTo(s, w, h)) return &s;
    return nullptr;
}

// The first standard paper of about that size.
const StandardPaper* standardBySize(double w, double h) {
    for (const StandardPaper& s : standardPapers())
        if (closeTo(s, w, h)) return &s;
    return nullptr;
}

// Gives the DMBIN_* number for PPD and IPP tray names, or 0 for an unknown one. Different names
// may share a number, as "Upper" and "top" do with 1, so addTray() has to check that it is still
// free.
std::uint16_t standardTrayId(std::string_view keyword) {
    static const struct {
        const char* keyword;
        std::uint16_t id;
    } kTrays[] = {
        {"Upper", 1},       {"OnlyOne", 1},       {"top", 1},           {"Lower", 2},           {"bottom", 2},
        {"Middle", 3},      {"Manual", 4},        {"Envelope", 5},      {"EnvManual", 6},       {"manual-envelope", 6},
        {"Auto", 7},        {"AutoSelect", 7},    {"Tractor", 8},       {"SmallFormat", 9},     {"LargeFormat", 10},
        {"LargeCapacity", 11}, {"large-capacity", 11}, {"Cassette", 14}, {"main", 14},          {"FormSource", 15},
    };
    for (const auto& t : kTrays)
        if (equalsNoCase(keyword, t.keyword)) return t.id;
    return 0;
}

// Numbers the papers and trays and checks the limits.
class CapsBuilder {
public:
    // The builder writes into caps through a reference, so caps must outlive it and must not be
    // moved away before finish().
    explicit CapsBuilder(PrinterCapabilities& caps) : m_caps(caps) {}

    // keyword: what CUPS takes; key: the PPD-style name the paper is told
    // by; w and h in 0.1 mm, exact. Numbers are given out in finish().
    void addPaper(std::string_view keyword, std::string_view key, std::string name, double w, double h) {
        // Papers over the limit or without a keyword are dropped silently; the list stays usable.
        if (static_cast<int>(m_papers.size()) >= kMaxPapers || keyword.empty()) return;
        // Written as a negated test so that NaN is refused as well, since every comparison with
        // NaN is false.
        if (!(w >= 1 && h >= 1 && w <= kMaxExtent && h <= kMaxExtent)) return;  // no DEVMODE can hold it
        Pending p;
        p.paper.name = name.empty() ? toAnsi(keyword) : std::move(name);
        p.paper.keyword = std::string(keyword);
        p.key = std::string(key);
        p.w = w;
        p.h = h;
        m_papers.push_back(std::move(p));
    }

    void addTray(std::string_view keyword, std::string name) {
        if (static_cast<int>(m_caps.trays.size()) >= kMaxTrays || keyword.empty()) return;
        PrinterTray t;
        std::uint16_t id = standardTrayId(keyword);
        // The first tray to claim a standard number keeps it: "Upper" followed by "OnlyOne" get 1
        // and 256. The counter moves only when its number is used, and kMaxTrays keeps it far from
        // the 16-bit limit.
        t.id = id && !findTray(m_caps, id) ? id : m_nextTray++;
        t.name = name.empty() ? toAnsi(keyword) : std::move(name);
        t.keyword = std::string(keyword);
        m_caps.trays.push_back(std::move(t));
    }

    // Values are in 0.1 mm. The range adds no paper; finish() widens the smallest and largest
    // sizes by it.
    void setCustomRange(double minW, double minH, double maxW, double maxH) {
        m_custom = true;
        m_customMin[0] = minW;
        m_customMin[1] = minH;
        m_customMax[0] = maxW;
        m_customMax[1] = maxH;
    }

    // Just remembers the keyword, as papers have no number before finish(). It may therefore be
    // called before or after addPaper().
    void setDefaultPaper(std::string_view keyword) { m_defaultPaper = std::string(keyword); }

    // Trays are numbered as they are added, so this must come after the addTray() calls. An
    // unknown keyword changes nothing and leaves the choice to finish().
    void setDefaultTray(std::string_view keyword) {
        for (const PrinterTray& t : m_caps.trays)
            if (t.keyword == keyword) m_caps.defaultTray = t.id;
    }

    void finish() {
        // Must come first: the size range and the default below are read from m_caps.papers, which
        // is filled here.
        numberPapers();
        auto clamp = [](double v) {
            return static_cast<std::int32_t>(std::clamp(std::lround(v), 0L, static_cast<long>(kMaxExtent)));
        };
        // A printer that tells nothing about its papers is taken to accept any size a DEVMODE can
        // hold, from 1 mm up.
        if (m_caps.papers.empty() && !m_custom) {
            m_caps.minWidth = m_caps.minHeight = kAnySizeMin;
            m_caps.maxWidth = m_caps.maxHeight = kMaxExtent;
        } else {
            // The start values lose against any real size, and this branch has at least one paper
            // or a custom range. Width and height are tracked apart: papers of 1480 x 2100 and
            // 2100 x 2970 give widths 1480 to 2100 and heights 2100 to 2970.
            double lo[2] = {1e300, 1e300}, hi[2] = {0, 0};
            for (const PrinterPaper& p : m_caps.papers) {
                lo[0] = std::min<double>(lo[0], p.width);
                lo[1] = std::min<double>(lo[1], p.height);
                hi[0] = std::max<double>(hi[0], p.width);
                hi[1] = std::max<double>(hi[1], p.height);
            }
            if (m_custom)
                for (int i = 0; i < 2; ++i) {
                    lo[i] = std::min(lo[i], m_customMin[i]);
                    hi[i] = std::max(hi[i], m_customMax[i]);
                }
            m_caps.minWidth = clamp(lo[0]);
            m_caps.minHeight = clamp(lo[1]);
            m_caps.maxWidth = clamp(hi[0]);
            m_caps.maxHeight = clamp(hi[1]);
        }
        // 0 means not set, as no paper or tray is given that number. This also catches a default
        // keyword that matched no listed paper.
        if (!m_caps.defaultPaper && !m_caps.papers.empty()) m_caps.defaultPaper = m_caps.papers.front().id;
        if (!m_caps.defaultTray && !m_caps.trays.empty()) {
            // Without a named default the automatic tray is preferred, wherever it stands in the
            // list.
            const PrinterTray* autoTray = findTray(m_caps, DMBIN_AUTO);
            m_caps.defaultTray = autoTray ? autoTray->id : m_caps.trays.front().id;
        }
        if (m_caps.maxCopies < 1) m_caps.maxCopies = 1;
    }

private:
    // A paper waiting for its number. It keeps the exact size, since rounding before the
    // comparison with the standard papers would shift the tolerance.
    struct Pending {
        PrinterPaper paper;
        std::string key;
        double w = 0, h = 0;
        // Points into the standardPapers() table; NULL until a pass of numberPapers() finds a free
        // standard number.
        const StandardPaper* standard = nullptr;
    };

    // A standard number goes to the first paper named so, then to the
    // first paper of its size; every other paper gets its own number, in
    // the printer's order.
    void numberPapers() {
        std::vector<bool> taken(kFirstOwnId, false);
        // All names are tried before any size. In a single pass an unnamed paper of A4 size listed
        // early would take number 9 from the real "A4" further down.
        for (Pending& p : m_papers) {
            const StandardPaper* s = standardByName(p.key, p.w, p.h);
            if (s && !taken[s->id]) p.standard = s, taken[s->id] = true;
        }
        for (Pending& p : m_papers) {
            if (p.standard) continue;
            // Only the first standard paper of that size is tried. If its number is taken, as for
            // a second A4-sized paper, the paper gets a number of its own.
            const StandardPaper* s = standardBySize(p.w, p.h);
            if (s && !taken[s->id]) p.standard = s, taken[s->id] = true;
        }
        for (Pending& p : m_papers) {
            if (p.standard) {
                // The standard size replaces the printer's own, which PPDs often round to whole
                // points: 595 x 842 points are 2099.03 x 2970.39 and become 2100 x 2970.
                p.paper.id = p.standard->id;
                p.paper.width = p.standard->width;
                p.paper.height = p.standard->height;
            } else {
                // These numbers follow the printer's order, so they mean the same paper only while
                // the list stays the same. With kMaxPapers entries at most, the 16-bit counter
                // cannot wrap.
                p.paper.id = m_nextPaper++;
                p.paper.width = static_cast<std::int32_t>(std::lround(p.w));
                p.paper.height = static_cast<std::int32_t>(std::lround(p.h));
            }
            // Compares the CUPS keyword, not the shown name; when a keyword is listed twice the
            // first one becomes the default.
            if (p.paper.keyword == m_defaultPaper && !m_caps.defaultPaper) m_caps.defaultPaper = p.paper.id;
            m_caps.papers.push_back(std::move(p.paper));
        }
        m_papers.clear();
    }

    std::vector<Pending> m_papers;
    std::string m_defaultPaper;
    PrinterCapabilities& m_caps;
    // Papers and trays count separately, so a paper and a tray may both be number 256.
    std::uint16_t m_nextPaper = kFirstOwnId;
    std::uint16_t m_nextTray = kFirstOwnId;
    bool m_custom = false;
    double m_customMin[2] = {0, 0}, m_customMax[2] = {0, 0};
};

// An inch is 72 points or 254 tenths of a millimetre: 612 points, the width of Letter, give 2159.
double pointsToTenthMm(double points) { return points * 254.0 / 72.0; }

// ---- PPD -------------------------------------------------------------------

std::string percentEncode(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, or those from 0x80 up would give negative indexes into
    // kHex. "Büro 1" in UTF-8 becomes "B%C3%BCro%201".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};

// The queue's PPD as the scheduler serves it; NULL when it has none.
std::unique_ptr<ppd_file_t, PpdCloser> fetchPpd(http_t* http, const std::string& utf8Name) {
    // An anonymous memory file takes the download, so nothing is left on disk, and MFD_CLOEXEC
    // keeps it from programs started meanwhile.
    FdCloser mem{memfd_create("qvr-ppd", MFD_CLOEXEC)};
    if (mem.fd < 0) return nullptr;
    std::string resource = "/printers/" + percentEncode(utf8Name) + ".ppd";
    if (cupsGetFd(http, resource.c_str(), mem.fd) != HTTP_STATUS_OK) return nullptr;
    struct stat st{};
    // An empty or oversized PPD counts as none, and printerCapabilities() then turns to the IPP
    // attributes.
    if (fstat(mem.fd, &st) != 0 || st.st_size <= 0 || st.st_size > kMaxPpdBytes) return nullptr;
    // The download left the file position at the end; without going back the parser would find
    // nothing to read.
    if (lseek(mem.fd, 0, SEEK_SET) != 0) return nullptr;
    // cupsFileClose() closes the descriptor it was given, while mem closes its own. The duplicate
    // keeps the two from closing the same one; if cupsFileOpenFd() fails, it is still ours to
    // close.
    int fd = dup(mem.fd);
    if (fd < 0) return nullptr;
    cups_file_t* fp = cupsFileOpenFd(fd, "r");
    if (!fp) {
        close(fd);
        return nullptr;
    }
    ppd_file_t* ppd = ppdOpen2(fp);
    cupsFileClose(fp);
    return std::unique_ptr<ppd_file_t, PpdCloser>(ppd);
}

void capsFromPpd(ppd_file_t* ppd, CapsBuilder& b) {
    ppd_option_t* sizes = ppdFindOption(ppd, "PageSize");
    if (!sizes) sizes = ppdFindOption(ppd, "PageRegion");
    if (sizes) {
        for (int i = 0; i < sizes->num_choices; ++i) {
            const ppd_choice_t& c = sizes->choices[i];
            // "Custom" stands for a free size and has no fixed extent of its own; its limits come
            // from custom_min and custom_max below.
            if (!std::strcmp(c.choice, "Custom")) continue;
            ppd_size_t* s = ppdPageSize(ppd, c.choice);
            if (!s || !(s->width > 0) || !(s->length > 0)) continue;
            b.addPaper(c.choice, c.choice, toAnsi(c.text), pointsToTenthMm(s->width), pointsToTenthMm(s->length));
        }
        // If the default choice was skipped above, it matches no paper and finish() takes the
        // first one.
        b.setDefaultPaper(sizes->defchoice);
    }
    if (ppd->variable_sizes)
        b.setCustomRange(pointsToTenthMm(ppd->custom_min[0]), pointsToTenthMm(ppd->custom_min[1]),
                         pointsToTenthMm(ppd->custom_max[0]), pointsToTenthMm(ppd->custom_max[1]));
    if (ppd_option_t* inputSlot = ppdFindOption(ppd, "InputSlot")) {
        for (int i = 0; i < inputSlot->num_choices; ++i)
            b.addTray(inputSlot->choices[i].choice, toAnsi(inputSlot->choices[i].text));
        b.setDefaultTray(inputSlot->defchoice);
    }
}

#pragma GCC diagnostic pop

// ---- IPP media attributes --------------------------------------------------

void capsFromIpp(ipp_t* attrs, CapsBuilder& b) {
    // IPP_TAG_ZERO accepts any value type, because media may be listed as keywords or as names.
    if (ipp_attribute_t* media = ippFindAttribute(attrs, "media-supported", IPP_TAG_ZERO)) {
        double custom[4] = {0, 0, 0, 0};
        bool haveMin = false, haveMax = false;
        for (int i = 0; i < ippGetCount(media); ++i) {
            const char* kw = ippGetString(media, i, nullptr);
            if (!kw) continue;
            pwg_media_t* pwg = pwgMediaForPWG(kw);
            if (!pwg || pwg->width <= 0 || pwg->length <= 0) continue;
            // The size is read out of the keyword itself: "iso_a4_210x297mm" gives 21000 x 29700
            // and so 2100 x 2970 here.
            double w = pwg->width / 10.0, h = pwg->length / 10.0;  // hundredths of a mm
            // Such entries are the ends of a range, not papers: "custom_min_100x148mm" sets the
            // lower end to 1000 x 1480.
            if (!std::strncmp(kw, "custom_min_", 11)) {
                custom[0] = w, custom[1] = h, haveMin = true;
            } else if (!std::strncmp(kw, "custom_max_", 11)) {
                custom[2] = w, custom[3] = h, haveMax = true;
            } else {
                // The PPD-style name is what standardByName() can recognise. Without one the
                // keyword itself serves, and a standard number is then usually found by size.
                const char* key = pwg->ppd ? pwg->ppd : kw;
                b.addPaper(kw, key, toAnsi(key), w, h);
            }
        }
        // One end alone says nothing usable, so the range counts only when both were listed.
        if (haveMin && haveMax) b.setCustomRange(custom[0], custom[1], custom[2], custom[3]);
        if (ipp_attribute_t* def = ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO)) {
            if (const char* kw = ippGetString(def, 0, nullptr)) b.setDefaultPaper(kw);
        }
    }
    // No default tray is set on this way, so finish() picks the automatic or the first one.
    if (ipp_attribute_t* sources = ippFindAttribute(attrs, "media-source-supported", IPP_TAG_ZERO))
        for (int i = 0; i < ippGetCount(sources); ++i)
            if (const char* kw = ippGetString(sources, i, nullptr)) b.addTray(kw, toAnsi(kw));
}

Ipp queueAttributes(http_t* http, const Queue& queue) {
    static const char* const kAttrs[] = {"copies-supported", "color-supported", "media-supported", "media-default",
                                         "media-source-supported"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.utf8Uri.c_str());
    requestAttributes(request, kAttrs, static_cast<int>(std::size(kAttrs)));
    return doRequest(http, request);
}

}  // namespace

// An empty list may mean no queues as well as no connection or a failed request.
std::vector<PrinterInfo> listPrinters(int timeoutMs) {
    std::vector<PrinterInfo> out;
    Http http = connectScheduler(timeoutMs);
    if (!http) return out;
    if (auto queues = fetchQueues(http.get()))
        for (Queue& q : *queues) out.push_back(std::move(q.info));
    return out;
}

std::string defaultPrinterName(int timeoutMs) {
    Http http = connectScheduler(timeoutMs);
    if (!http) return {};
    auto queues = fetchQueues(http.get());
    if (!queues || queues->empty()) return {};
    // A candidate counts only if such a queue exists, so a setting that names a removed printer is
    // passed over and the next one gets its turn.
    auto pick = [&](const std::string& utf8) -> const Queue* {
        return utf8.empty() ? nullptr : matchQueue(*queues, toAnsi(utf8));
    };
    // The order is the precedence: environment, the user's lpoptions, the system's lpoptions, and
    // last the scheduler's own default, which is asked for only when none of these matched.
    std::vector<std::string> candidates;
    if (const char* e = std::getenv("LPDEST")) candidates.emplace_back(e);
    // "lp" is ignored as in CUPS itself, where PRINTER=lp counts as not set.
    if (const char* e = std::getenv("PRINTER"); e && std::strcmp(e, "lp") != 0) candidates.emplace_back(e);
    std::string home = homeFolder();
    if (!home.empty()) candidates.push_back(lpoptionsDefault(home + "/.cups/lpoptions"));
    const char* root = std::getenv("CUPS_SERVERROOT");
    candidates.push_back(lpoptionsDefault(std::string(root && *root ? root : "/etc/cups") + "/lpoptions"));
    for (const std::string& c : candidates) {
        // Environment values may carry an instance, so "Laser/draft" is looked up as "Laser".
        std::string name = c.substr(0, c.find('/'));
        if (const Queue* q = pick(name)) return q->info.name;
    }
    if (const Queue* q = pick(schedulerDefault(http.get()))) return q->info.name;
    return {};
}

// info may be NULL for a mere check of existence, and is written only when the printer is found.
bool findPrinter(std::string_view name, PrinterInfo* info, int timeoutMs) {
    if (name.empty()) return false;
    Http http = connectScheduler(timeoutMs);
    if (!http) return false;
    auto queues = fetchQueues(http.get());
    if (!queues) return false;
    const Queue* q = matchQueue(*queues, name);
    if (!q) return false;
    if (info) *info = q->info;
    return true;
}

bool printerCapabilities(std::string_view name, PrinterCapabilities* caps, int timeoutMs) {
    if (name.empty() || !caps) return false;
    Http http = connectScheduler(timeoutMs);
    if (!http) return false;
    auto queues = fetchQueues(http.get());
    if (!queues) return false;
    const Queue* q = matchQueue(*queues, name);
    if (!q) return false;
    // Needed even when there is a PPD, since copies and colour are taken from these attributes in
    // both cases.
    Ipp attrs = queueAttributes(http.get(), *q);
    if (!attrs) return false;

    // Everything is gathered here and moved out at the end, so a failure leaves *caps as it was.
    PrinterCapabilities result;
    if (ipp_attribute_t* copies = ippFindAttribute(attrs.get(), "copies-supported", IPP_TAG_RANGE)) {
        int upper = 1;
        // Only the upper end is of use: a range of 1 to 99 gives 99. Values below 1 are raised to
        // 1 in finish().
        ippGetRange(copies, 0, &upper);
        result.maxCopies = upper;
    }
    if (ipp_attribute_t* color = ippFindAttribute(attrs.get(), "color-supported", IPP_TAG_BOOLEAN))
        result.color = ippGetBoolean(color, 0) != 0;

    CapsBuilder builder(result);
    if (auto ppd = fetchPpd(http.get(), q->utf8Name))
        capsFromPpd(ppd.get(), builder);
    else
        capsFromIpp(attrs.get(), builder);
    builder.finish();
    *caps = std::move(result);
    return true;
}

// The result points into caps and holds only as long as its paper list is not changed.
const PrinterPaper* findPaper(const PrinterCapabilities& caps, std::uint16_t id) {
    for (const PrinterPaper& p : caps.papers)
        if (p.id == id) return &p;
    return nullptr;
}

const PrinterTray* findTray(const PrinterCapabilities& caps, std::uint16_t id) {
    for (const PrinterTray& t : caps.trays)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace qvr
