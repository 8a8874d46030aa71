// The CUPS back end against a private scheduler: the queues, the default
// printer, papers, trays and extents as the PPDs declare them, and the
// spooler calls over them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/memory/global_memory.h"
#include "platform/print/devmode.h"
#include "platform/print/framework_printer.h"
#include "platform/print/printers.h"
#include "platform/print/winspool.h"
#include "platform/types/win_types.h"
#include "support/printer_suite.h"
#include "support/scoped_env.h"
#include "support/test_printers.h"

namespace {

using namespace qvr;
using namespace qvr::testsupport;

// Tests run against the scheduler shared by the suite, s_scheduler. A test that points the process
// at another server has to bring this one back before it ends, because the following tests expect
// its queues.
class CupsBackEnd : public TestPrinterSuite {
protected:
    // The port is an address on the scheduler built from the queue's name, so it is predictable
    // from the name alone and carries nothing of the device behind the queue.
    static std::string expectedPort(const std::string& queue) { return "ipp://localhost/printers/" + queue; }
};

// True as soon as one of three fragments occurs in the text. The tests apply it to strings handed
// to callers, which must contain none of them.
bool showsSecret(const std::string& s) {
    return s.find("s3cret") != std::string::npos || s.find("alice") != std::string::npos ||
           s.find("printer.invalid") != std::string::npos;
}

// The port is compared with the address made from the queue name, and the other texts of the
// record are searched too, since a device address could just as well surface in a comment or a
// location.
TEST_F(CupsBackEnd, ListsTheQueuesWithTheirOwnUriAsPort) {
    std::vector<PrinterInfo> printers = listPrinters();
    std::set<std::string> names;
    for (const PrinterInfo& p : printers) {
        names.insert(p.name);
        EXPECT_EQ(p.port, expectedPort(p.name));
        for (const std::string* field : {&p.name, &p.port, &p.model, &p.location, &p.comment})
            EXPECT_FALSE(showsSecret(*field)) << *field;
    }
    // Comparing sets leaves the order of the queues open, while a missing queue or an extra one
    // still fails.
    EXPECT_EQ(names, (std::set<std::string>{kPdfQueue, kTrayQueue, kRawQueue, kSecretQueue}));
    auto tray = std::find_if(printers.begin(), printers.end(), [](auto& p) { return p.name == kTrayQueue; });
    // Has to stop the test here, because the next line reads through the iterator.
    ASSERT_NE(tray, printers.end());
    EXPECT_EQ(tray->model, "QVR Tray Test");
}

// The whole name must match apart from case: "qvr_tray" is a mere prefix of a queue's name and
// finds nothing, and neither does the empty string.
TEST_F(CupsBackEnd, FindsQueuesWithoutRegardToCase) {
    const struct {
        const char* asked;
        const char* found;  // NULL: no such queue
    } cases[] = {
        {"QVR_Trays", kTrayQueue}, {"qvr_trays", kTrayQueue}, {"QVR_PDF", kPdfQueue},
        {"qvr_tray", nullptr},     {"nope", nullptr},         {"", nullptr},
    };
    for (const auto& c : cases) {
        PrinterInfo info;
        // A marker that shows whether the record was written. A failed search must leave it alone,
        // and a successful one replaces it with the queue's own spelling, not the one asked for.
        info.name = "untouched";
        bool found = findPrinter(c.asked, &info);
        EXPECT_EQ(found, c.found != nullptr) << c.asked;
        EXPECT_EQ(info.name, c.found ? c.found : "untouched") << c.asked;
    }
}

// Sources are tried in the order LPDEST, PRINTER, the Default line of lpoptions, then the
// scheduler's default. A source naming no existing queue is skipped instead of ending the search,
// so LPDEST "gone" with PRINTER "qvr_raw" gives the raw queue. In the lpoptions row the Dest line
// is no default, and "/copy2" and the options after it are dropped from the name.
TEST_F(CupsBackEnd, DefaultPrinterFollowsEnvironmentLpoptionsAndScheduler) {
    const struct {
        const char* lpdest;
        const char* printer;
        const char* lpoptions;  // the user's file; NULL: none
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, kTrayQueue},                       // the scheduler's default
        {"qvr_pdf", nullptr, nullptr, kPdfQueue},
        {"QVR_RAW", nullptr, nullptr, kRawQueue},                       // the queue's own spelling
        {"gone", "qvr_raw", nullptr, kRawQueue},                        // a missing queue is passed over
        {nullptr, "lp", nullptr, kTrayQueue},                           // PRINTER=lp means nothing
        {nullptr, nullptr, "Dest qvr_pdf\nDefault qvr_raw/copy2 sides=one-sided\n", kRawQueue},
        {nullptr, nullptr, "Default gone\n", kTrayQueue},
        {"qvr_pdf", nullptr, "Default qvr_raw\n", kPdfQueue},
    };
    const std::string home = std::getenv("HOME");
    const std::string file = home + "/.cups/lpoptions";
    // An ofstream does not create folders. Without this one the writes below would fail silently
    // and the lpoptions rows would see no file.
    std::filesystem::create_directories(home + "/.cups");
    for (const auto& c : cases) {
        // Scoped to one turn of the loop, so the values of one row cannot reach the next.
        ScopedEnv lpdest("LPDEST", c.lpdest), printer("PRINTER", c.printer);
        // The file outlives a turn of the loop, so it is removed first; otherwise a row without
        // lpoptions would read the previous row's.
        std::filesystem::remove(file);
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the default printer is looked up.
        if (c.lpoptions) std::ofstream(file) << c.lpoptions;
        EXPECT_EQ(defaultPrinterName(), c.expected) << (c.lpdest ? c.lpdest : "-") << " "
                                                    << (c.printer ? c.printer : "-") << " "
                                                    << (c.lpoptions ? c.lpoptions : "-");
    }
    std::filesystem::remove(file);
}

// Entries are compared by index, so the order of papers and trays counts as well as their
// contents. The size checks are assertions because the loops index both lists with one counter.
TEST_F(CupsBackEnd, TrayQueueReportsWhatItsPpdDeclares) {
    PrinterCapabilities caps;
    ASSERT_TRUE(printerCapabilities("qvr_trays", &caps));
    const auto& papers = trayQueuePapers();
    ASSERT_EQ(caps.papers.size(), papers.size());
    for (std::size_t i = 0; i < papers.size(); ++i) {
        // The entries are compared in a loop, so the keyword is added to a failure message to tell
        // which paper it was.
        SCOPED_TRACE(papers[i].ppd.keyword);
        EXPECT_EQ(caps.papers[i].id, papers[i].id);
        EXPECT_EQ(caps.papers[i].name, papers[i].ppd.text);
        EXPECT_EQ(caps.papers[i].keyword, papers[i].ppd.keyword);
        EXPECT_EQ(caps.papers[i].width, papers[i].width);
        EXPECT_EQ(caps.papers[i].height, papers[i].height);
    }
    const auto& trays = trayQueueTrays();
    ASSERT_EQ(caps.trays.size(), trays.size());
    for (std::size_t i = 0; i < trays.size(); ++i) {
        SCOPED_TRACE(trays[i].ppd.keyword);
        EXPECT_EQ(caps.trays[i].id, trays[i].id);
        EXPECT_EQ(caps.trays[i].name, trays[i].ppd.text);
        EXPECT_EQ(caps.trays[i].keyword, trays[i].ppd.keyword);
    }
    EXPECT_EQ(caps.defaultPaper, kTrayQueueDefaultPaper);
    EXPECT_EQ(caps.defaultTray, kTrayQueueDefaultTray);
    EXPECT_EQ(caps.minWidth, kTrayQueueMinWidth);
    EXPECT_EQ(caps.minHeight, kTrayQueueMinHeight);
    EXPECT_EQ(caps.maxWidth, kTrayQueueMaxWidth);
    EXPECT_EQ(caps.maxHeight, kTrayQueueMaxHeight);
    EXPECT_EQ(caps.maxCopies, 9999);  // the scheduler's default MaxCopies
    EXPECT_FALSE(caps.color);
}

TEST_F(CupsBackEnd, PdfAndRawQueues) {
    PrinterCapabilities pdf;
    ASSERT_TRUE(printerCapabilities(kPdfQueue, &pdf));
    // CUPS-PDF_opt.ppd: A4 595x842 and Letter 612x792 points, default A4;
    // custom sizes from 36 points to 100000 points, more than a DEVMODE
    // length holds.
    const PrinterPaper* a4 = findPaper(pdf, 9);
    // Ids 9 and 1 are the standard numbers of A4 and Letter. The pointer is checked first because
    // the lines after it read through it.
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(a4->keyword, "A4");
    // Lengths are in tenths of a millimetre. 595 points convert to 595 * 254 / 72 = 2099, so the
    // expected 2100 is the nominal A4 width and not a plain conversion of the PPD's figure.
    EXPECT_EQ(a4->width, 2100);
    EXPECT_EQ(a4->height, 2970);
    const PrinterPaper* letter = findPaper(pdf, 1);
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->name, "US Letter");
    EXPECT_EQ(pdf.defaultPaper, 9);
    std::set<std::uint16_t> ids;
    // insert() reports false for a value already present. Ids must be unique within a queue,
    // because a DEVMODE names its paper by this number.
    for (const PrinterPaper& p : pdf.papers) EXPECT_TRUE(ids.insert(p.id).second) << p.keyword;
    // 36 points are half an inch, 36 * 254 / 72 = 127 tenths of a millimetre.
    EXPECT_EQ(pdf.minWidth, 127);
    EXPECT_EQ(pdf.minHeight, 127);
    // 100000 points would be about 352778 tenths of a millimetre. The value is held at 32767, the
    // largest a signed 16-bit DEVMODE length can take.
    EXPECT_EQ(pdf.maxWidth, 32767);
    EXPECT_EQ(pdf.maxHeight, 32767);

    // A raw queue lists nothing and takes any size.
    PrinterCapabilities raw;
    ASSERT_TRUE(printerCapabilities(kRawQueue, &raw));
    EXPECT_TRUE(raw.papers.empty());
    EXPECT_TRUE(raw.trays.empty());
    // With empty lists there is no entry to point at, and 0 stands for no default paper and no
    // default tray.
    EXPECT_EQ(raw.defaultPaper, 0);
    EXPECT_EQ(raw.defaultTray, 0);
    // The widest range offered when no PPD sets one: from 1 mm up to the 16-bit limit.
    EXPECT_EQ(raw.minWidth, 10);
    EXPECT_EQ(raw.minHeight, 10);
    EXPECT_EQ(raw.maxWidth, 32767);
    EXPECT_EQ(raw.maxHeight, 32767);

    PrinterCapabilities untouched;
    // An arbitrary value that must survive, showing that a failed query does not write to the
    // caller's record.
    untouched.maxCopies = 42;
    EXPECT_FALSE(printerCapabilities("nope", &untouched));
    EXPECT_EQ(untouched.maxCopies, 42);
}

// An unreachable scheduler is an ordinary result, not an error of its own: lists are empty, the
// default name is empty, searches are false and DeviceCapabilities gives -1.
TEST_F(CupsBackEnd, NoSchedulerMeansNoPrinters) {
    std::string missing = s_scheduler->folder() + "/nothing-here.sock";
    ScopedEnv server("CUPS_SERVER", missing.c_str());
    EXPECT_TRUE(listPrinters().empty());
    EXPECT_EQ(defaultPrinterName(), "");
    EXPECT_FALSE(findPrinter(kTrayQueue));
    PrinterCapabilities caps;
    EXPECT_FALSE(printerCapabilities(kTrayQueue, &caps));
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_PAPERS, nullptr, nullptr), -1);
}

TEST_F(CupsBackEnd, SchedulerWithoutQueues) {
    {
        // Once started, this scheduler is the one the calls reach, as the empty list shows. The
        // inner block ends its life before the shared one is made current again.
        CupsScheduler bare;
        ASSERT_TRUE(bare.start()) << bare.error();
        EXPECT_TRUE(listPrinters().empty());
        EXPECT_EQ(defaultPrinterName(), "");
        EXPECT_FALSE(findPrinter(kTrayQueue));
    }
    // Needed for this check and for the tests that follow, which rely on the shared scheduler
    // being current.
    s_scheduler->activate();
    EXPECT_TRUE(findPrinter(kTrayQueue));
}

// A connection that succeeds but brings no reply is different from a refused one: only a limit on
// the wait gets the caller out. Both calls must come back as if there were no printers.
TEST_F(CupsBackEnd, SchedulerThatNeverAnswersIsGivenUp) {
    // Connections are accepted by the kernel but nobody reads or answers.
    std::string path = s_scheduler->folder() + "/silent.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, so the last zero from the initialisation
    // stays as the terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening is enough for a client's connect to succeed, since the kernel queues connections
    // up to the backlog without an accept.
    ASSERT_EQ(listen(fd, 16), 0);
    {
        // The inner block ends the override before the final search, which needs the shared
        // scheduler.
        ScopedEnv server("CUPS_SERVER", path.c_str());
        EXPECT_TRUE(listPrinters(300).empty());
        EXPECT_FALSE(findPrinter(kTrayQueue, nullptr, 300));
    }
    close(fd);
    // And the real scheduler is found again.
    EXPECT_TRUE(findPrinter(kTrayQueue));
}

// ---- spooler calls -----------------------------------------------------------

std::string slot(const char* base, std::size_t size, std::size_t i) {
    // Slots lie back to back without separators, so with 24-byte slots number 2 starts at byte 48.
    // strnlen stops at the slot's end, which keeps a name without a terminator from running into
    // the next slot.
    const char* s = base + i * size;
    return std::string(s, strnlen(s, size));
}

TEST_F(CupsBackEnd, DeviceCapabilitiesFillsListsAndSlots) {
    const auto& papers = trayQueuePapers();
    const auto& trays = trayQueueTrays();
    const int np = static_cast<int>(papers.size()), nt = static_cast<int>(trays.size());
    // Without an output buffer the call returns the number of entries, which is how a caller
    // learns how much room to provide. The fills below return the same number.
    ASSERT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_PAPERS, nullptr, nullptr), np);

    std::vector<std::uint16_t> ids(papers.size());
    std::vector<POINT> sizes(papers.size());
    // Filled with 'x' so that the zeros checked below can only have been written by the call.
    std::vector<char> names(papers.size() * kPaperNameSlot, 'x');
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_PAPERS, ids.data(), nullptr, np), np);
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_PAPERSIZE, sizes.data(), nullptr, np), np);
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_PAPERNAMES, names.data(), nullptr, np), np);
    for (std::size_t i = 0; i < papers.size(); ++i) {
        SCOPED_TRACE(papers[i].ppd.keyword);
        EXPECT_EQ(ids[i], papers[i].id);
        EXPECT_EQ(sizes[i].x, papers[i].width);
        EXPECT_EQ(sizes[i].y, papers[i].height);
        // Cut to 63 bytes, the rest of the slot zeroed.
        std::string expected = papers[i].ppd.text.substr(0, kPaperNameSlot - 1);
        EXPECT_EQ(slot(names.data(), kPaperNameSlot, i), expected);
        const char* s = names.data() + i * kPaperNameSlot;
        EXPECT_TRUE(std::all_of(s + expected.size(), s + kPaperNameSlot, [](char c) { return c == 0; }));
    }

    std::vector<std::uint16_t> bins(trays.size());
    std::vector<char> binNames(trays.size() * kBinNameSlot, 'x');
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_BINS, nullptr, nullptr), nt);
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_BINS, bins.data(), nullptr, nt), nt);
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_BINNAMES, binNames.data(), nullptr, nt), nt);
    for (std::size_t i = 0; i < trays.size(); ++i) {
        EXPECT_EQ(bins[i], trays[i].id);
        EXPECT_EQ(slot(binNames.data(), kBinNameSlot, i), trays[i].ppd.text.substr(0, kBinNameSlot - 1));
    }

    // Both extents come back in one number: the width in the low 16 bits, the height in the high
    // 16.
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_MAXEXTENT, nullptr, nullptr),
              kTrayQueueMaxWidth | (kTrayQueueMaxHeight << 16));
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_MINEXTENT, nullptr, nullptr),
              kTrayQueueMinWidth | (kTrayQueueMinHeight << 16));
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_COPIES, nullptr, nullptr), 9999);

    // A list longer than the room given is not written.
    std::vector<std::uint16_t> small(2, 0xABCD);
    // Room for 2 entries is fewer than the queue has. The call fails as a whole and does not write
    // a shortened list, so both marker values remain.
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, DC_PAPERS, small.data(), nullptr, 2), -1);
    EXPECT_EQ(small, (std::vector<std::uint16_t>{0xABCD, 0xABCD}));
    EXPECT_EQ(DeviceCapabilities("nope", nullptr, DC_PAPERS, nullptr, nullptr), -1);
    EXPECT_EQ(DeviceCapabilities(kTrayQueue, nullptr, 999, nullptr, nullptr), -1);
}

TEST(PrinterNameField, CutsOnACharacterBoundary) {
    // "A" and twelve "あ" (0x82 0xA0 in CP932): 25 bytes for a 24-byte slot.
    std::string text = "A";
    for (int i = 0; i < 12; ++i) text += "\x82\xa0";
    // Keeps a code page set in the caller's environment from changing where characters begin; the
    // expected cuts rest on two-byte characters.
    ScopedEnv page("QVR_CODEPAGE", nullptr);
    char field[kBinNameSlot];
    std::memset(field, 'x', sizeof field);
    copyNameField(field, sizeof field, text.c_str());
    // 23 bytes of room hold 1 + 11 * 2 = 23 bytes, and the twelfth pair is dropped whole.
    EXPECT_EQ(std::string(field), text.substr(0, 23));  // "A" and eleven of them
    EXPECT_EQ(field[23], '\0');
    // Here a cut by bytes alone would keep the first half of the second pair. The odd byte is
    // given up, and the rest of the four is zero.
    copyNameField(field, 4, "\x82\xa0\x82\xa0");  // 3 bytes of room: one character
    // Both strings are built with a length of 4 so that the zero bytes take part in the
    // comparison.
    EXPECT_EQ(std::string(field, 4), std::string("\x82\xa0\0\0", 4));
    copyNameField(field, sizeof field, nullptr);
    EXPECT_EQ(field[0], '\0');
}

TEST_F(CupsBackEnd, DocumentPropertiesGivesDefaultsAndMergesWhatThePrinterHonours) {
    // Three kinds of answer: mode 0 gives the size of the record to provide, 1 means the record
    // was filled, and -1 is a failure, such as an unknown queue or an output request without a
    // buffer.
    EXPECT_EQ(DocumentProperties(nullptr, kTrayQueue, nullptr, nullptr, 0), static_cast<long>(sizeof(DEVMODE)));
    EXPECT_EQ(DocumentProperties(nullptr, "nope", nullptr, nullptr, 0), -1);
    EXPECT_EQ(DocumentProperties(nullptr, kTrayQueue, nullptr, nullptr, DM_OUT_BUFFER), -1);

    DEVMODE def{};
    ASSERT_EQ(DocumentProperties(nullptr, "qvr_trays", &def, nullptr, DM_OUT_BUFFER), 1);
    // Asked for in lower case, the queue still appears in its own spelling.
    EXPECT_STREQ(def.dmDeviceName, kTrayQueue);
    EXPECT_EQ(def.dmSize, sizeof(DEVMODE));
    EXPECT_EQ(def.dmDriverExtra, 0);
    EXPECT_EQ(def.dmPaperSize, 1);
    // Letter in tenths of a millimetre: 8.5 in * 254 = 2159 wide, 11 in * 254 = 2794 long.
    EXPECT_EQ(def.dmPaperWidth, 2159);
    EXPECT_EQ(def.dmPaperLength, 2794);
    EXPECT_STREQ(def.dmFormName, "US Letter");
    EXPECT_EQ(def.dmDefaultSource, 2);
    EXPECT_EQ(def.dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(def.dmCopies, 1);
    // The mask limits the check to the fields that must be marked as set; others may be marked as
    // well.
    EXPECT_EQ(def.dmFields & (DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_COLLATE),
              DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_COLLATE);

    // The first group of numbers goes into the input record, the second is expected back. Values
    // the printer cannot honour fall back to its defaults, so paper 70 becomes 1 and tray 99
    // becomes 2, while copies are brought into range: 0 gives 1 and 20000 gives 9999.
    const struct {
        const char* what;
        std::uint32_t fields;
        std::int16_t paper, width, length, tray, copies, orientation;
        std::int16_t wantPaper, wantWidth, wantLength, wantTray, wantCopies, wantOrientation;
    } cases[] = {
        {"listed paper and tray", DM_PAPERSIZE | DM_DEFAULTSOURCE, 13, 0, 0, 256, 0, 0, 13, 1820, 2570, 256, 1, 1},
        {"unlisted paper and tray", DM_PAPERSIZE | DM_DEFAULTSOURCE, 70, 0, 0, 99, 0, 0, 1, 2159, 2794, 2, 1, 1},
        {"own size", DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 256, 1000, 1500, 0, 0, 0, 256, 1000, 1500, 2, 1, 1},
        // Without both lengths 256 is the printer's own first paper.
        {"256 without a length", DM_PAPERSIZE | DM_PAPERWIDTH, 256, 1000, 0, 0, 0, 0, 256, 1016, 1524, 2, 1, 1},
        {"copies below 1", DM_COPIES, 0, 0, 0, 0, 0, 0, 1, 2159, 2794, 2, 1, 1},
        {"copies above the limit", DM_COPIES, 0, 0, 0, 0, 20000, 0, 1, 2159, 2794, 2, 9999, 1},
        {"landscape", DM_ORIENTATION, 0, 0, 0, 0, 0, 2, 1, 2159, 2794, 2, 1, 2},
        {"no such orientation", DM_ORIENTATION, 0, 0, 0, 0, 0, 3, 1, 2159, 2794, 2, 1, 1},
        {"fields not named are not read", 0, 13, 0, 0, 256, 5, 2, 1, 2159, 2794, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The input starts as a copy of the defaults, which gives it a valid dmSize; with another
        // size the call would ignore it. The output starts at zero, so what is read back was
        // written by the call.
        DEVMODE in = def, out{};
        // Replaces the whole mask, so the values set below count only where the row names their
        // field. The last row depends on this: its values all differ from the defaults, yet the
        // defaults come back.
        in.dmFields = c.fields;
        in.dmPaperSize = c.paper;
        in.dmPaperWidth = c.width;
        in.dmPaperLength = c.length;
        in.dmDefaultSource = c.tray;
        in.dmCopies = c.copies;
        in.dmOrientation = c.orientation;
        ASSERT_EQ(DocumentProperties(nullptr, kTrayQueue, &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
        EXPECT_EQ(out.dmPaperSize, c.wantPaper);
        EXPECT_EQ(out.dmPaperWidth, c.wantWidth);
        EXPECT_EQ(out.dmPaperLength, c.wantLength);
        EXPECT_EQ(out.dmDefaultSource, c.wantTray);
        EXPECT_EQ(out.dmCopies, c.wantCopies);
        EXPECT_EQ(out.dmOrientation, c.wantOrientation);
    }

    // An input record of another size is not read.
    DEVMODE odd = def, out{};
    // Paper 13 is listed and would be accepted, so getting paper 1 back shows that the record was
    // passed over because of its size. The call itself still succeeds.
    odd.dmSize = 60;
    odd.dmFields = DM_PAPERSIZE;
    odd.dmPaperSize = 13;
    ASSERT_EQ(DocumentProperties(nullptr, kTrayQueue, &out, &odd, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
    EXPECT_EQ(out.dmPaperSize, 1);
}

TEST_F(CupsBackEnd, OpenPrinterChecksNamesAndHandles) {
    // Starts out non-null, so the null found after the failed open must have been written by the
    // call.
    HPRINTER h = reinterpret_cast<HPRINTER>(1);
    EXPECT_EQ(OpenPrinter("nope", &h), 0);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(OpenPrinter("qvr_trays", &h), 1);
    EXPECT_STREQ(PrinterName(h), kTrayQueue);
    DEVMODE dm{};
    // With no name given, the printer is taken from the handle.
    EXPECT_EQ(DocumentProperties(h, nullptr, &dm, nullptr, DM_OUT_BUFFER), 1);
    EXPECT_STREQ(dm.dmDeviceName, kTrayQueue);
    EXPECT_EQ(ClosePrinter(h), 1);
    // A closed handle is recognised and refused: a second close gives 0, and the name is null.
    EXPECT_EQ(ClosePrinter(h), 0);
    EXPECT_EQ(PrinterName(h), nullptr);
    // The valid queue name does not help here: a handle that is given must be open, otherwise the
    // call fails.
    EXPECT_EQ(DocumentProperties(h, kTrayQueue, &dm, nullptr, DM_OUT_BUFFER), -1);
}

// Printers are presented as profile entries: a key under Devices gives "winspool,<port>", and
// Device under Windows gives the default printer's name in front of that. Section and printer
// names ignore case. Anything else returns the caller's default, with a null default read as
// empty.
TEST_F(CupsBackEnd, ProfileEntriesNamePrintersAndPorts) {
    char buf[256];
    const struct {
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    } cases[] = {
        {"Devices", "qvr_trays", "winspool,LPT1:", "winspool," + expectedPort(kTrayQueue)},
        {"devices", kSecretQueue, "", "winspool," + expectedPort(kSecretQueue)},
        {"Devices", "nope", "winspool,LPT1:", "winspool,LPT1:"},
        {"Windows", "Device", ",,", std::string(kTrayQueue) + ",winspool," + expectedPort(kTrayQueue)},
        {"Windows", "Other", "x", "x"},
        {"Other", "qvr_trays", nullptr, ""},
    };
    for (const auto& c : cases) {
        unsigned n = GetProfileString(c.section, c.key, c.def, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), c.expected) << c.section << " " << c.key;
        // The result is the number of characters written, without the terminator.
        EXPECT_EQ(n, c.expected.size());
        EXPECT_FALSE(showsSecret(buf));
    }
    // A buffer of 12 takes 11 characters and the terminator: the 9 of "winspool," and the first 2
    // of the port.
    EXPECT_EQ(GetProfileString("Devices", kTrayQueue, "", buf, 12), 11u);
    EXPECT_STREQ(buf, "winspool,ip");
    EXPECT_EQ(GetProfileString("Devices", kTrayQueue, "", nullptr, 12), 0u);
}

// ---- the framework application's printer -------------------------------------

std::string devNamesText(HGlobal h, std::uint16_t DEVNAMES::*field) {
    // DEVNAMES holds offsets from the start of its block to strings stored behind it; the member
    // pointer chooses which offset to follow. The string is copied before the unlock, since the
    // pointer is meant for use only while the block is locked.
    const auto* p = static_cast<const char*>(GlobalLock(h));
    DEVNAMES dn;
    std::memcpy(&dn, p, sizeof dn);
    std::string s = p + (dn.*field);
    GlobalUnlock(h);
    return s;
}

TEST_F(CupsBackEnd, ApplicationPrinterHandsOutCopies) {
    // The selection is shared by the whole process, so the test clears it here and again at the
    // end.
    qvr::testing::appPrinterReset();
    HGlobal dm = nullptr, dn = nullptr;
    ASSERT_TRUE(appGetPrinterDeviceDefaults(&dm, &dn));
    // Nothing selected: the default printer, marked as the default.
    EXPECT_EQ(devNamesText(dn, &DEVNAMES::wDeviceOffset), kTrayQueue);
    EXPECT_EQ(devNamesText(dn, &DEVNAMES::wOutputOffset), expectedPort(kTrayQueue));
    {
        const auto* names = static_cast<const DEVNAMES*>(GlobalLock(dn));
        EXPECT_EQ(names->wDefault, DN_DEFAULTPRN);
        GlobalUnlock(dn);
    }
    // The caller gets blocks of its own, not the application's handles, and so can change them and
    // has to free them.
    EXPECT_NE(dm, qvr::testing::appPrinterDevMode());
    EXPECT_NE(dn, qvr::testing::appPrinterDevNames());

    // What one run changes in its copy stays there.
    auto* mode = static_cast<DEVMODE*>(GlobalLock(dm));
    mode->dmCopies = 7;
    mode->dmDefaultSource = 4;
    GlobalUnlock(dm);
    HGlobal dm2 = nullptr, dn2 = nullptr;
    ASSERT_TRUE(appGetPrinterDeviceDefaults(&dm2, &dn2));
    mode = static_cast<DEVMODE*>(GlobalLock(dm2));
    // The second pair shows 1 copy and tray 2 again, not the 7 and 4 written to the first.
    EXPECT_EQ(mode->dmCopies, 1);
    EXPECT_EQ(mode->dmDefaultSource, 2);
    GlobalUnlock(dm2);

    // A selection is taken over; clearing it goes back to the default printer.
    appSelectPrinter(dn, dm);
    EXPECT_EQ(qvr::testing::appPrinterDevMode(), dm);
    HGlobal dm3 = nullptr, dn3 = nullptr;
    ASSERT_TRUE(appGetPrinterDeviceDefaults(&dm3, &dn3));
    mode = static_cast<DEVMODE*>(GlobalLock(dm3));
    // The 7 copies written earlier now come back, because new copies are made from the selected
    // record.
    EXPECT_EQ(mode->dmCopies, 7);
    GlobalUnlock(dm3);
    appSelectPrinter(nullptr, nullptr);
    EXPECT_EQ(qvr::testing::appPrinterDevMode(), nullptr);
    // Only the pairs still owned by the test are freed. dm3 and dn3 are stale after this and are
    // filled anew by the next call.
    for (HGlobal h : {dm2, dn2, dm3, dn3}) GlobalFree(h);
    ASSERT_TRUE(appGetPrinterDeviceDefaults(&dm3, &dn3));
    mode = static_cast<DEVMODE*>(GlobalLock(dm3));
    EXPECT_EQ(mode->dmCopies, 1);
    GlobalUnlock(dm3);
    GlobalFree(dm3);
    GlobalFree(dn3);
    qvr::testing::appPrinterReset();
}

TEST_F(CupsBackEnd, CaptureQueueKeepsTheJobFile) {
    std::string file = s_scheduler->folder() + "/job.bin";
    // The length is given because the text contains a zero byte; without it the string would end
    // after the first 9 bytes.
    std::string bytes("%PDF-1.4\n\x00\x01\xff binary\n", 20);
    std::ofstream(file, std::ios::binary) << bytes;
    // lp returns once the job is queued, not when the backend has finished with it, hence the wait
    // below.
    ASSERT_TRUE(s_scheduler->run("/usr/bin/lp", {"-d", kRawQueue, "-t", "A title", "-n", "2", file}))
        << s_scheduler->error();
    std::string dir = s_scheduler->captureDir(kRawQueue);
    std::string done;
    // Waits up to 400 * 50 ms = 20 seconds for a .done file. Its stem is the name shared by the
    // job's other capture files.
    for (int i = 0; i < 400 && done.empty(); ++i) {
        // With an error code a folder that does not exist yet gives an empty listing instead of an
        // exception, and the loop tries again.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".done") done = e.path().stem().string();
        if (done.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(done.empty());
    // A file that cannot be opened reads as an empty string, so a missing capture fails the
    // comparison.
    auto read = [&](const char* ext) {
        std::ifstream in(dir + "/" + done + ext, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The data must match byte for byte, and holds the file once although two copies were asked
    // for.
    EXPECT_EQ(read(".data"), bytes);
    EXPECT_EQ(read(".title"), "A title");
}

}  // namespace
