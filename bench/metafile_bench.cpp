// The metafile player on a chart as office programs write it: an
// enhanced metafile of a few thousand records (grid lines, bars each with
// a brush made, selected and deleted, line series, labels), played onto an
// A4 page image at 600 dpi, onto a PDF page and onto the null device.
// Each reports the records played per second; the null device's run also
// reports dispatch_share, its time per play over the image's: the cost of
// reading and dispatching the records against drawing them (to stay at
// most 0.10).
#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "render/metafile/metafile.h"

namespace {

constexpr int kDpi = 600;
constexpr int kPageWidth = 4961, kPageHeight = 7016;  // A4 at 600 dpi

class ChartWriter {
public:
    void add(std::uint32_t type, std::vector<std::uint32_t> fields)
    {
        m_words.push_back(type);
        m_words.push_back(static_cast<std::uint32_t>(8 + 4 * fields.size()));
        m_words.insert(m_words.end(), fields.begin(), fields.end());
        ++m_records;
    }
    void text(int x, int y, const std::u16string& s)
    {
        std::vector<std::uint32_t> f = {0, 0, 0, 0, 1, 0, 0, std::uint32_t(x), std::uint32_t(y),
                                        std::uint32_t(s.size()), 76, 0, 0, 0, 0, 0, 0};
        std::vector<std::uint32_t> packed((s.size() + 1) / 2, 0);
        std::memcpy(packed.data(), s.data(), s.size() * 2);
        f.insert(f.end(), packed.begin(), packed.end());
        add(84, f);
    }
    std::vector<unsigned char> finish()
    {
        add(14, {0, 0, 20});
        std::vector<std::uint32_t> header = {1, 88, 0, 0, 1000, 750, 0, 0, 20000, 15000, 0x464D4520, 0x10000,
                                             0, static_cast<std::uint32_t>(m_records + 1), 4, 0, 0, 0, 1000, 750,
                                             200, 150};
        header.insert(header.end(), m_words.begin(), m_words.end());
        std::vector<unsigned char> bytes(header.size() * 4);
        std::memcpy(bytes.data(), header.data(), bytes.size());
        return bytes;
    }

private:
    std::vector<std::uint32_t> m_words;
    std::size_t m_records = 0;
};

const std::vector<unsigned char>& chart()
{
    static const std::vector<unsigned char> bytes = [] {
        ChartWriter w;
        w.add(17, {8});                // MM_ANISOTROPIC
        w.add(9, {10000, 7500});       // window
        w.add(11, {1000, 750});        // viewport
        w.add(18, {1});                // transparent text
        w.add(38, {1, 0, 0, 0, 0x808080});  // grey grid pen
        w.add(37, {1});
        for (int i = 0; i <= 60; ++i) {  // grid lines
            w.add(27, {500, std::uint32_t(500 + i * 100)});
            w.add(54, {9500, std::uint32_t(500 + i * 100)});
        }
        w.add(37, {0x80000000u | 8});  // null pen
        const std::uint32_t colours[] = {0x3366CC, 0xDC3912, 0xFF9900, 0x109618, 0x990099};
        for (int bar = 0; bar < 600; ++bar) {  // bars, a brush each
            const int x = 600 + bar * 14, h = 300 + (bar * 37) % 5000;
            w.add(39, {2, 0, colours[bar % 5], 0});
            w.add(37, {2});
            w.add(43, {std::uint32_t(x), std::uint32_t(6500 - h), std::uint32_t(x + 10), 6500});
            w.add(37, {0x80000000u | 0});
            w.add(40, {2});
        }
        for (int series = 0; series < 5; ++series) {  // line series of 16-bit points
            w.add(38, {3, 0, 20, 0, colours[series]});
            w.add(37, {3});
            std::vector<std::uint32_t> f = {0, 0, 0, 0, 100};
            for (int i = 0; i < 100; ++i)
                f.push_back(std::uint32_t(600 + i * 88) | (std::uint32_t(1500 + series * 800 + (i * 53) % 700) << 16));
            w.add(87, f);
            w.add(37, {1});
            w.add(40, {3});
        }
        w.add(82, [] {  // the label font
            std::vector<std::uint32_t> f(1 + 92 / 4, 0);
            f[0] = 4;
            f[1] = static_cast<std::uint32_t>(-120);
            f[5] = 400;
            f[6] = 128u << 24;
            const std::u16string face = u"IPAGothic";
            std::memcpy(reinterpret_cast<char*>(f.data()) + 4 + 28, face.data(), face.size() * 2);
            return f;
        }());
        w.add(37, {4});
        for (int i = 0; i < 600; ++i)
            w.text(600 + i * 14, 6600 + (i % 4) * 150, u"売上" + std::u16string(1, char16_t(u'0' + i % 10)));
        return w.finish();
    }();
    return bytes;
}

void report(benchmark::State& state, std::size_t records)
{
    state.counters["records_per_second"] =
        benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MetafileOntoPageImage(benchmark::State& state)
{
    CRQcMETA meta;
    meta.Load(chart().data(), chart().size());
    QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
    page.setDotsPerMeterX(kDpi * 10000 / 254);
    page.setDotsPerMeterY(kDpi * 10000 / 254);
    for (auto _ : state) {
        page.fill(Qt::white);
        auto dc = qvr::gdi::CreateImageDevice(&page);
        meta.Play(dc.get(), RECT{0, 0, kPageWidth, kPageHeight});
    }
    report(state, meta.GetPlayedRecords());
}
BENCHMARK(BM_MetafileOntoPageImage)->Unit(benchmark::kMillisecond);

void BM_MetafileOntoPdfPage(benchmark::State& state)
{
    CRQcMETA meta;
    meta.Load(chart().data(), chart().size());
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qvr_metafile_bench.pdf";
    for (auto _ : state) {
        qvr::gdi::PdfDocument pdf(path, kDpi);
        CDC* dc = pdf.StartPage(21000, 29700);
        meta.Play(dc, RECT{0, 0, kPageWidth, kPageHeight});
        pdf.EndDoc();
    }
    std::remove(path.c_str());
    report(state, meta.GetPlayedRecords());
}
// The page is written on the document's own thread: its time counts.
BENCHMARK(BM_MetafileOntoPdfPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MetafileOntoNullDevice(benchmark::State& state)
{
    CRQcMETA meta;
    meta.Load(chart().data(), chart().size());
    qvr::gdi::DeviceMetrics metrics;
    metrics.horzRes = kPageWidth;
    metrics.vertRes = kPageHeight;
    metrics.logPixelsX = metrics.logPixelsY = kDpi;
    auto dc = qvr::gdi::CreateNullDevice(metrics);
    // The image's time of one play, the yardstick of the share.
    double imageSeconds = 0;
    {
        QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
        const int plays = 3;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < plays; ++i) {
            page.fill(Qt::white);
            auto image = qvr::gdi::CreateImageDevice(&page);
            meta.Play(image.get(), RECT{0, 0, kPageWidth, kPageHeight});
        }
        imageSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / plays;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        meta.Play(dc.get(), RECT{0, 0, kPageWidth, kPageHeight});
    const double nullSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    report(state, meta.GetPlayedRecords());
    state.counters["dispatch_share"] = nullSeconds / imageSeconds;
}
BENCHMARK(BM_MetafileOntoNullDevice)->Unit(benchmark::kMillisecond);

}  // namespace
