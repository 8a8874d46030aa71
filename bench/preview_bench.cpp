// The page view pane on the offscreen platform, painting through the
// toolkit's own paint events:
//   BM_NextPageWholeA4At100   going to the next page of a list report
//                             (40 records of 5 fields on an A4 page) and
//                             drawing it whole at 100 %, in a window large
//                             enough for the page and its margins. The
//                             page bar repeats every 150 ms, so a page
//                             must take less (counter ms_per_page;
//                             paints_per_page counts the window's paint
//                             events: the page's, and the bottom row's
//                             when the page bar repaints).
//   BM_ExposedRectA3At300     the same report on A3 at 300 %, scrolled to
//                             the middle of the page, when a 64 x 64
//                             rectangle is uncovered: only it is drawn
//                             (counter ms_per_paint).
//   BM_WholeAreaA3At300       for comparison: the whole 800 x 600 area at
//                             300 %.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "bench/bench_support.h"
#include "platform/ui/system_metrics.h"
#include "platform/ui/window_defs.h"
#include "print/preview_window.h"
#include "tests/support/list_report.h"

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "preview_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Counts the paint events of the window it watches.
struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

struct Preview {
    PaintCounter counter;
    qvr::bench::ScratchDir dir{"qvr_preview_bench_"};
    CRQrcDOCL set;
    std::unique_ptr<qvr::PreviewWindow> window;
    bool ok = false;

    Preview(int width, int height, const qvr::testsupport::ListReportShape& shape)
    {
        application();
        qvr::fixSystemMetric(SM_CXVSCROLL, 17);
        qvr::fixSystemMetric(SM_CYHSCROLL, 17);
        ok = qvr::testsupport::makeListReport(set, dir.path(), shape);
        window = std::make_unique<qvr::PreviewWindow>();
        window->resize(width + 17, height + 17);
        window->Pane().ShowWindow(SW_SHOW);
        ok = ok && window->Pane().SetReport(&set) == 0;
        window->show();
        QCoreApplication::processEvents();
        window->installEventFilter(&counter);
    }
};

qvr::testsupport::ListReportShape listShape(int kind, int width, int height)
{
    qvr::testsupport::ListReportShape shape;
    shape.rows = 400;
    shape.perPage = 40;
    shape.columns = 5;
    shape.paperKind = kind;
    shape.paperWidth = width;
    shape.paperHeight = height;
    return shape;
}

void BM_NextPageWholeA4At100(benchmark::State& state)
{
    // 794 x 1123 pixels of paper with 20 pixels around it.
    Preview p(834, 1163, listShape(9, 21000, 29700));
    if (!p.ok) {
        state.SkipWithError("the report cannot be shown");
        return;
    }
    CRQrcPREVIEW& pane = p.window->Pane();
    pane.SetZoom(100);
    const int pages = pane.GetPageCount();
    double seconds = 0;
    const long paints = p.counter.paints;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pane.GoPage((pane.GetPage() + 1) % pages);  // paints at once
        seconds += qvr::bench::secondsSince(start);
    }
    state.counters["ms_per_page"] = seconds * 1000 / static_cast<double>(state.iterations());
    state.counters["paints_per_page"] =
        static_cast<double>(p.counter.paints - paints) / static_cast<double>(state.iterations());
}

// The A3 page at 300 %, scrolled into its middle.
Preview* a3At300()
{
    static Preview p(800, 600, listShape(8, 29700, 42000));
    if (p.ok) {
        p.window->Pane().SetZoom(300);
        p.window->Pane().ScrollTo(1200, 1600, 1);
    }
    return &p;
}

void paintRepeatedly(benchmark::State& state, const QRect& rect)
{
    Preview* p = a3At300();
    if (!p->ok) {
        state.SkipWithError("the report cannot be shown");
        return;
    }
    double seconds = 0;
    const long paints = p->counter.paints;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        p->window->repaint(rect);
        seconds += qvr::bench::secondsSince(start);
    }
    state.counters["ms_per_paint"] = seconds * 1000 / static_cast<double>(state.iterations());
    state.counters["paint_events"] =
        static_cast<double>(p->counter.paints - paints) / static_cast<double>(state.iterations());
}

void BM_ExposedRectA3At300(benchmark::State& state)
{
    paintRepeatedly(state, QRect(368, 268, 64, 64));
}

void BM_WholeAreaA3At300(benchmark::State& state)
{
    paintRepeatedly(state, QRect(0, 0, 800, 600));
}

BENCHMARK(BM_NextPageWholeA4At100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposedRectA3At300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeAreaA3At300)->Unit(benchmark::kMillisecond);

}  // namespace
