// qvrprobe print REPORT.qvd [--printer NAME] [--out FILE.pdf] [--cmd FILE]:
// opens a report file and prints all its pages as one whole print run,
// without any dialog: to the named CUPS queue, else to the application
// printer or the default queue, or into a PDF file (which must not exist
// yet). A command file (--cmd) gives further run settings (page range,
// paper, copies, split ...); --printer and --out override its entries.
// Prints "result: R" and "pages: N" (the run's result and pages printed);
// the exit status is 0 for result 0. The jobs are titled as the viewer
// titles them. Paths and names are UTF-8.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_list.h"
#include "engine/command.h"
#include "engine/command_codes.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "print/print_job.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr const char* kName = "print";

std::string codePage(const char* utf8) { return qvr::systemCodePage().encode(qvr::utf8ToUtf16(utf8)); }

std::string firstMessage(const CRQcERR& errors) {
    const char16_t* m = errors.GetErrorMessage(0);
    return m != nullptr ? qvr::utf16ToUtf8(m) : std::string();
}

// The job title, as the viewer gives it: the run settings' title, else
// the report file's name without folder and extension (code page).
std::string jobTitle(const CRQrcCMD& settings, const char* report) {
    const char16_t* own = settings.GetTitle();
    if (own != nullptr && own[0] != u'\0') return qvr::systemCodePage().encode(own);
    std::string name = report;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return codePage(name.c_str());
}

int runPrint(int argc, char** argv) {
    if (argc < 2) return qvrprobe::usage(kName);
    const char* report = argv[1];
    const char* printer = nullptr;
    const char* out = nullptr;
    const char* cmd = nullptr;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) return qvrprobe::usage(kName);
        if (std::strcmp(argv[i], "--printer") == 0) printer = argv[i + 1];
        else if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
        else if (std::strcmp(argv[i], "--cmd") == 0) cmd = argv[i + 1];
        else return qvrprobe::usage(kName);
    }
    struct stat st {};
    if (out != nullptr && ::stat(out, &st) == 0) return qvrprobe::fail(kName, "%s exists already", out);
    // No dialogs: a question is answered "no" (nothing is replaced).
    qvr::setMessageBoxSink([](const std::u16string& text, const std::u16string&, unsigned) {
        std::fprintf(stderr, "qvrprobe print: %s\n", qvr::utf16ToUtf8(text).c_str());
        return qvr::kIdNo;
    });

    // The set takes its empty report before the run settings are read:
    // adding a report drops the per-report settings (data, item values),
    // which must come from the command file.
    CRQrcCMD settings;
    CRQcERR errors;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    set.New();
    if (cmd != nullptr && settings.Load(codePage(cmd).c_str(), &errors) != 0)
        return qvrprobe::fail(kName, "%s: %s", cmd, firstMessage(errors).c_str());
    if (printer != nullptr) settings.SetS(RQRC_CMD_PRINTER, qvr::utf8ToUtf16(printer).c_str());
    if (out != nullptr) settings.SetS(RQRC_CMD_OUTPUT_FILE, qvr::utf8ToUtf16(out).c_str());
    for (int code : {RQRC_CMD_PRINT_DIALOG, RQRC_CMD_PRINTER_LIST}) settings.DeleteCode(code);
    settings.SetI(RQRC_CMD_PROGRESS, 0);

    if (set.Open(codePage(report).c_str(), &errors) != 1 || set.Create(&errors) != 1)
        return qvrprobe::fail(kName, "%s cannot be opened: %s", report, firstMessage(errors).c_str());
    CRQrcPRINT job(-1, 1);
    job.SetDrawFlags(4);
    const std::string title = jobTitle(settings, report);
    const int result = job.OnFilePrint(&set, title.c_str(), 0, 0, &settings, &errors);
    std::printf("result: %d\npages: %d\n", result, job.GetCount());
    std::fflush(stdout);
    if (result != 0)
        return qvrprobe::fail(kName, "the run ended with %d%s%s", result, errors.GetErrorCode(-1) != 0 ? ": " : "",
                              firstMessage(errors).c_str());
    return 0;
}

const qvrprobe::Registration kPrint({kName, "REPORT.qvd [--printer NAME] [--out FILE.pdf] [--cmd FILE]",
                                     "prints a report file without dialogs to a CUPS queue or into a PDF file",
                                     runPrint});

}  // namespace
