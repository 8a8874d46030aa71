// qvrprobe pages REPORT [--data NAME=FILE.csv ...] [--cmd FILE]: builds
// the run-time information of a report file (".qvd") or report tree (a
// compact attribute text in UTF-8; each --data makes the data definition
// NAME read the CSV file FILE, --cmd applies a command file of run
// settings), paginates every report and prints
//
//   pages: N
//   page I: report R, part P, paper W x H
//
// one line per document page I (from 0): R the report (from 0), P the
// section whose own paper the page uses (0 for the report's paper) and the
// paper's width and height in 0.01 mm as laid out. Paths are UTF-8.
#include <cstdio>

#include "engine/report.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr const char* kName = "pages";

int runPages(int argc, char** argv)
{
    if (argc < 2 || (argc - 2) % 2 != 0)
        return qvrprobe::usage(kName);
    qvrprobe::ReportRun run;
    if (qvrprobe::openReport(kName, run, argv[1]) != 0)
        return qvrprobe::kExitFailure;
    for (int i = 2; i < argc; i += 2)
        if (const int r = qvrprobe::reportOption(kName, run, argv[i], argv[i + 1]); r != 0)
            return r;
    const int pages = qvrprobe::layOutPages(kName, run);
    CRQrcRPT& report = run.report();
    if (pages < 0)
        return qvrprobe::kExitFailure;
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

const qvrprobe::Registration kPages({kName, "REPORT [--data NAME=FILE.csv ...] [--cmd FILE]",
                                     "paginates every report of a report file or UTF-8 attribute text tree and "
                                     "prints each page's report, own-paper section and paper",
                                     runPages});

}  // namespace
