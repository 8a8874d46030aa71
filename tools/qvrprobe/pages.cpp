// qvrprobe pages TREE [--data NAME=FILE.csv ...]: builds the run-time
// information of a report tree (a compact attribute text in UTF-8; each
// --data makes the data definition NAME read the CSV file FILE), paginates
// every report and prints
//
//   pages: N
//   page I: report R, part P, paper W x H
//
// one line per document page I (from 0): R the report (from 0), P the
// section whose own paper the page uses (0 for the report's paper) and the
// paper's width and height in 0.01 mm as laid out. Paths are UTF-8.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_list.h"
#include "engine/report.h"
#include "platform/text/codepage.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr const char* kName = "pages";

int runPages(int argc, char** argv)
{
    if (argc < 2 || (argc - 2) % 2 != 0)
        return qvrprobe::usage(kName);
    CRQrcRPT report;
    if (qvrprobe::readTree(report, kName, argv[1]) != 0)
        return qvrprobe::kExitFailure;
    for (int i = 2; i < argc; i += 2) {
        const char* binding = argv[i + 1];
        const char* equals = std::strchr(binding, '=');
        if (std::strcmp(argv[i], "--data") != 0 || equals == nullptr || equals == binding)
            return qvrprobe::usage(kName);
        const std::u16string name = qvr::utf8ToUtf16(std::string(binding, equals));
        if (qvrprobe::bindCsv(report, name.c_str(), equals + 1) == nullptr)
            return qvrprobe::fail(kName, "no memory");
    }
    CRQcERR errors;
    if (report.CreateDB(&errors) != 0) {
        std::string message;
        errors.GetMessageA(0, &message);
        return qvrprobe::fail(kName, "%s", qvr::utf16ToUtf8(qvr::systemCodePage().decode(message)).c_str());
    }
    if (report.CreateInfo(1) != 0)
        return qvrprobe::fail(kName, "the pages cannot be laid out%s", qvrprobe::engineError());
    const int pages = report.GetPageCount(0);
    if (pages < 0)
        return qvrprobe::fail(kName, "the page count is unknown%s", qvrprobe::engineError());
    std::printf("pages: %d\n", pages);
    int document = 0;
    for (int r = 0; r < report.GetCtrlList().GetCount(); ++r) {
        const auto* ctrl = static_cast<const RQRCRPT_CTRLINFO*>(report.GetCtrlList().Get(r));
        for (int p = 0; p < ctrl->pageCount; ++p, ++document) {
            _RQRCRPT_PAPERINFO_ paper{};
            const int part = report.GetPaperSubNo(r, p);
            if (part < 0 || report.GetPaperInformation(r, p, &paper) != 0)
                return qvrprobe::fail(kName, "page %d has no paper%s", document, qvrprobe::engineError());
            std::printf("page %d: report %d, part %d, paper %d x %d\n", document, r, part,
                        static_cast<int>(paper.paper.right), static_cast<int>(paper.paper.bottom));
        }
    }
    return std::fflush(stdout) == 0 ? 0 : qvrprobe::fail(kName, "cannot write to standard output");
}

const qvrprobe::Registration kPages({kName, "TREE [--data NAME=FILE.csv ...]",
                                     "paginates every report of a UTF-8 attribute text tree bound to CSV files and "
                                     "prints each page's report, own-paper section and paper",
                                     runPages});

}  // namespace
