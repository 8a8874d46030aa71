// Text layout through the drawing context with the real fonts: a
// 4000-character memo shrunk to fit a 100 x 60 mm box with wrapping onto a
// 600 dpi image (mode 8; aim: under 20 ms per call), and 1000 short
// single-line fields of a page in the plain layout (aim: under 5 ms for all
// of them), laid out for a 600 dpi printer, drawn onto a print job's 600 dpi
// PDF page, onto a 600 dpi image and onto a page of the preview.
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "render/dc.h"

namespace {

QImage pageImage(int width, int height, int dpi)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    const int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
}

QImage& canvas()
{
    static QImage image = pageImage(2480, 1600, 600);
    return image;
}

std::u16string memo()
{
    const std::u16string pieces[] = {u"帳票のプレビューと印刷を行います。", u"The quick brown fox jumps over the lazy dog. ",
                                     u"合計金額 1,234,567 円\n", u"株式会社　サンプル商事　営業部 ", u"No.0042 2024/05/01 "};
    std::u16string text;
    for (int i = 0; text.size() < 4000; ++i)
        text += pieces[i % 5];
    text.resize(4000);
    return text;
}

void BM_Mode8Memo(benchmark::State& state)
{
    std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&canvas());
    CRQcDC dc;
    dc.SpecifyDC(device.get(), 1, 1);
    dc.SetI(RQCDC_SIZE, 1000);
    dc.SetI(RQCDC_LAYOUT_MODE, 8);
    dc.SetI(RQCDC_TEXT_FLAGS, 1);
    const std::u16string text = memo();
    RECT box{0, 0, 10000, 6000};
    dc.TextOutA(&box, text.c_str());  // warms the font caches
    for (auto _ : state) {
        RECT r = box;
        benchmark::DoNotOptimize(dc.TextOutA(&r, text.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_Mode8Memo)->Unit(benchmark::kMillisecond);

// An A4 page of the preview at 100 %.
QImage& screenPage()
{
    static QImage image = pageImage(794, 1123, 96);
    return image;
}

const char16_t* const kFieldWords[] = {u"帳票", u"合計 1,234", u"Page 12", u"株式会社", u"2024/05/01", u"No.0042"};

// 1000 fields of a page, ten across and fifteen down, in the three
// horizontal alignments.
void drawFields(CDC* device)
{
    CRQcDC dc;
    dc.SpecifyDC(device, 1, 1);
    dc.SetI(RQCDC_SIZE, 300);
    for (int i = 0; i < 1000; ++i) {
        const int x = (i % 10) * 1000, y = (i / 10 % 15) * 400;
        RECT r{x, y, x + 1000, y + 400};
        dc.SetI(RQCDC_HALIGN, i % 3);
        dc.TextOutA(&r, kFieldWords[i % 6]);
    }
}

// The fields on a device that measures with the real fonts but draws
// nothing (range 0: the layout alone), onto the 600 dpi image (range 1) or
// onto a page of the preview at 96 dpi (range 2).
void BM_ThousandFields(benchmark::State& state)
{
    std::unique_ptr<CDC> device =
        state.range(0) == 0
            ? qvr::gdi::CreateNullDevice(qvr::gdi::DeviceMetrics{4961, 7016, 210, 297, 600, 600, 32, DT_RASPRINTER})
            : qvr::gdi::CreateImageDevice(state.range(0) == 1 ? &canvas() : &screenPage());
    drawFields(device.get());
    for (auto _ : state)
        drawFields(device.get());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandFields)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The fields on an A4 page of a print job's PDF at 600 dpi, the page
// started and ended (its content written out) within each iteration.
void BM_ThousandFieldsPrintPage(benchmark::State& state)
{
    const std::string path = "/tmp/qvr_bench_fields_" + std::to_string(::getpid()) + ".pdf";
    {
        qvr::gdi::PdfDocument pdf(path, 600);
        auto page = [&] {
            CDC* device = pdf.StartPage(21000, 29700);
            if (!device)
                return false;
            drawFields(device);
            return pdf.EndPage();
        };
        if (!page()) {
            state.SkipWithError("the PDF page could not be made");
        } else {
            for (auto _ : state)
                page();
        }
        pdf.EndDoc();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandFieldsPrintPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
