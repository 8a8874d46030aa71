// Drawing the items of a page: 40 records of 5 text items reading data
// fields, one record below the other on an A4 page at 600 dpi, through
// CRQrcRPT::DrawItems as the page drawing calls it for each record unit.
// Before timing, the items are checked to show their fields' texts. The
// counter pages_per_second is what one page costs, the page's own set-up
// (clearing the image, starting the PDF page) included:
//   BM_ItemPageImage   onto a 4961 x 7016 image
//   BM_ItemPagePdf     onto the pages of a PDF file at 600 dpi
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

constexpr int kRecords = 40;
constexpr int kFields = 5;
constexpr int kDpi = 600;
constexpr int kPaperWidth = 21000, kPaperHeight = 29700;
constexpr int kRowHeight = 600;  // 6 mm per record

struct Page {
    qvr::bench::ScratchDir dir{"qvr_item_bench_"};
    CRQrcRPT report;
    CRQcATTRL* items = nullptr;
    _RQRCRPT_PAGECTRL_ states[1] = {};

    Page()
    {
        const std::string csv = dir.path() + "/rows.csv";
        {
            // Data files are in the system code page.
            std::string text = "code,name,qty,price,note\n";
            for (int r = 0; r < kRecords; ++r)
                text += "C" + std::to_string(r) + ",品名 " + std::to_string(r) + "," + std::to_string(r * 3) + "," +
                        std::to_string(r * 125) + ".50,備考 " + std::to_string(r % 7) + "\n";
            std::ofstream(csv, std::ios::binary) << qvr::systemCodePage().encode(qvr::utf8ToUtf16(text));
        }
        CRQcATTRL* reports = nullptr;
        report.GetCAL(RQRC_LIST_REPORTS, &reports);
        CRQcATTR* part = reports->Get(0);
        part->SetS(RQRC_DATA_NAME, u"rows");
        CRQcATTRL* data = nullptr;
        report.GetCAL(RQRC_LIST_DATA, &data);
        CRQcATTR* definition = data->Add();
        definition->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
        definition->SetS(RQRC_NAME, u"rows");
        definition->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        definition->SetI(RQRC_DATA_FIELD_FLAG, 1);
        definition->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(csv).c_str());
        definition->SetS(RQRC_DATA_DELIMITER, u",");
        definition->SetS(RQRC_DATA_QUOTE, u"\"");
        // The record unit's items: five fields side by side.
        static const char16_t* kNames[kFields] = {u"code", u"name", u"qty", u"price", u"note"};
        part->GetCAL(RQRC_LIST_ITEMS, &items);
        for (int f = 0; f < kFields; ++f) {
            CRQcATTR* item = items->Add();
            item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
            item->SetI(RQRC_ITEM_KIND, 3);
            item->SetI(RQRC_ITEM_X, 1000 + f * 3800);
            item->SetI(RQRC_ITEM_Y, 0);
            item->SetI(RQRC_ITEM_WIDTH, 3600);
            item->SetI(RQRC_ITEM_HEIGHT, 500);
            item->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
            item->SetS(RQRC_ITEM_LINK_FIELD, kNames[f]);
            item->SetS(RQRC_ITEM_VALUE, u"");
            item->SetS(RQCDC_FACE, u"ＭＳ ゴシック");
            item->SetI(RQCDC_SIZE, 400);
            if (f >= 2)
                item->SetI(RQCDC_HALIGN, 2);
        }
        CRQcERR errors;
        if (report.CreateDB(&errors) != 0 || report.AddCtrlInfo(0) != 0)
            std::fprintf(stderr, "item bench: the data cannot be opened\n");
    }
    // Every record's unit, one below the other.
    bool draw(CRQcDC& dc)
    {
        for (int r = 0; r < kRecords; ++r) {
            states[0].record = r;
            if (report.DrawItems(&dc, 0, 1000 + r * kRowHeight, items, 0, 0, states, 1.0, 1) != 0)
                return false;
        }
        return true;
    }
    // The items show their fields' texts.
    bool check()
    {
        states[0].record = kRecords - 1;
        // The texts share the report's item text buffer: one at a time.
        const char16_t* name = report.GetDrawItemText(items->Get(1), 0, 0, states);
        const bool nameShown = name != nullptr && qvr::u16cmp(name, u"品名 39") == 0;
        const char16_t* price = report.GetDrawItemText(items->Get(3), 0, 0, states);
        return nameShown && price != nullptr && qvr::u16cmp(price, u"4875.50") == 0;
    }
};

Page& page()
{
    static Page p;
    return p;
}

void BM_ItemPageImage(benchmark::State& state)
{
    Page& p = page();
    if (!p.check()) {
        state.SkipWithError("the items do not show their fields");
        return;
    }
    const int width = kPaperWidth * kDpi / 2540, height = kPaperHeight * kDpi / 2540;
    QImage image(width, height, QImage::Format_RGB32);
    std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
    CRQcDC dc;
    dc.SpecifyDC(device.get(), 1, 1);
    dc.SetDeviceInfoMM(kDpi, kDpi);
    for (auto _ : state) {
        image.fill(0xFFFFFFFF);
        if (!p.draw(dc)) {
            state.SkipWithError("an item failed");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    dc.DeleteDC();
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}

void BM_ItemPagePdf(benchmark::State& state)
{
    Page& p = page();
    if (!p.check()) {
        state.SkipWithError("the items do not show their fields");
        return;
    }
    qvr::gdi::PdfDocument pdf(p.dir.path() + "/pages.pdf", kDpi);
    for (auto _ : state) {
        CDC* device = pdf.StartPage(kPaperWidth, kPaperHeight);
        if (device == nullptr) {
            state.SkipWithError("no PDF page");
            break;
        }
        CRQcDC dc;
        dc.SpecifyDC(device, 1, 1);
        dc.SetDeviceInfoMM(kDpi, kDpi);
        const bool ok = p.draw(dc);
        dc.DeleteDC();
        pdf.EndPage();
        if (!ok) {
            state.SkipWithError("an item failed");
            break;
        }
    }
    pdf.EndDoc();
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ItemPageImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemPagePdf)->Unit(benchmark::kMillisecond)->UseRealTime();
