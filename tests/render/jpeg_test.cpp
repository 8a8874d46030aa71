// RQcDecodeJpeg against libjpeg-turbo's tools: cjpeg makes the inputs from
// photo-like pixels, "djpeg -bmp -nosmooth" decodes them for comparison
// (pixel replication, like the decoder). Qt's BMP reader checks that the
// output is a BMP file others read. Malformed data is made by editing the
// segments of cjpeg's files.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "render/jpeg_decoder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// --- the decoder's output

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The BMP file image RQcDecodeJpeg returns, copied by the size its header
// gives; nullopt for a null result.
std::optional<Bytes> decode(const Bytes& jpeg)
{
    unsigned char* bmp = RQcDecodeJpeg(jpeg.data(), static_cast<int>(jpeg.size()));
    if (bmp == nullptr)
        return std::nullopt;
    Bytes copy(bmp, bmp + le32(bmp + 2));
    std::free(bmp);
    return copy;
}

// The headers the decoder must write for a width x height image, built
// field by field.
Bytes expectedHeader(int width, int height)
{
    const std::uint32_t stride = (3 * width + 3) / 4 * 4;
    Bytes h(54, 0);
    auto put32 = [&h](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(2, stride * height + 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    h[26] = 1;
    h[28] = 24;
    return h;
}

// Pixels of a BMP as blue, green, red, top row first: 24-bit images and
// 8-bit palette images (djpeg writes grey images so).
struct Pixels {
    int width = 0;
    int height = 0;
    Bytes bgr;
};

Pixels readBmp(const Bytes& bmp)
{
    Pixels p;
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return p;
    const std::uint32_t offset = le32(&bmp[10]);
    const int width = static_cast<int>(le32(&bmp[18]));
    const int height = static_cast<int>(le32(&bmp[22]));
    const int bits = bmp[28] | (bmp[29] << 8);
    if (width <= 0 || height <= 0 || (bits != 24 && bits != 8))
        return p;
    const std::size_t stride = (static_cast<std::size_t>(width) * bits / 8 + 3) / 4 * 4;
    if (offset + stride * height > bmp.size())
        return p;
    p.width = width;
    p.height = height;
    p.bgr.resize(3 * static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = &bmp[offset + (height - 1 - y) * stride];
        for (int x = 0; x < width; ++x) {
            unsigned char* to = &p.bgr[3 * (static_cast<std::size_t>(y) * width + x)];
            if (bits == 24) {
                std::memcpy(to, row + 3 * x, 3);
            } else {
                const unsigned char* entry = &bmp[54 + 4 * row[x]];
                std::memcpy(to, entry, 3);
            }
        }
    }
    return p;
}

struct Difference {
    int max[3] = {};         // largest |ours - oracle| per channel
    double meanAbs[3] = {};  // mean |ours - oracle| per channel
};

Difference compare(const Pixels& ours, const Pixels& oracle)
{
    Difference d;
    long long sumAbs[3] = {};
    for (std::size_t i = 0; i < ours.bgr.size(); ++i) {
        const int diff = ours.bgr[i] - oracle.bgr[i];
        const int c = static_cast<int>(i % 3);
        d.max[c] = std::max(d.max[c], std::abs(diff));
        sumAbs[c] += std::abs(diff);
    }
    const double n = static_cast<double>(ours.bgr.size() / 3);
    for (int c = 0; c < 3; ++c)
        d.meanAbs[c] = static_cast<double>(sumAbs[c]) / n;
    return d;
}

// --- inputs

// Smooth gradients and waves with a little noise, like a photograph.
Bytes photoPixels(int width, int height, int channels, unsigned seed)
{
    Bytes px(static_cast<std::size_t>(width) * height * channels);
    std::uint32_t state = 2463534242u ^ seed;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / std::max(width, 2);
            const double fy = static_cast<double>(y) / std::max(height, 2);
            const double base[3] = {128 + 100 * std::sin(fx * 9.0 + seed) * std::cos(fy * 7.0),
                                    40 + 170 * fx * (1 - fy) + 30 * std::sin((fx + fy) * 17.0),
                                    128 + 90 * std::cos(fx * 5.0 - fy * 11.0)};
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = static_cast<int>(state % 17) - 8;
            for (int c = 0; c < channels; ++c) {
                const int v = static_cast<int>(base[c]) + noise;
                px[i++] = static_cast<unsigned char>(std::clamp(v, 0, 255));
            }
        }
    }
    return px;
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class JpegFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qvr_jpeg_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // cjpeg's file for photo-like pixels, cjpeg given `options`.
    Bytes cjpeg(int width, int height, const std::string& options, unsigned seed = 1)
    {
        const bool grey = options.find("-grayscale") != std::string::npos;
        const fs::path in = dir_ / "in.pnm";
        const fs::path out = dir_ / "out.jpg";
        std::string head = (grey ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        Bytes file(head.begin(), head.end());
        const Bytes px = photoPixels(width, height, grey ? 1 : 3, seed);
        file.insert(file.end(), px.begin(), px.end());
        writeFile(in, file);
        fs::remove(out);
        const std::string command = "cjpeg " + options + " -outfile '" + out.string() + "' '" + in.string() + "'";
        EXPECT_EQ(run(command), 0) << command;
        return readFile(out);
    }

    // djpeg's BMP of a JPEG file.
    Bytes djpeg(const Bytes& jpeg)
    {
        const fs::path in = dir_ / "oracle.jpg";
        const fs::path out = dir_ / "oracle.bmp";
        writeFile(in, jpeg);
        fs::remove(out);
        const std::string command = "djpeg -bmp -nosmooth -outfile '" + out.string() + "' '" + in.string() + "'";
        EXPECT_EQ(run(command), 0) << command;
        return readFile(out);
    }

    fs::path dir_;
};

// --- agreement with libjpeg-turbo

struct OracleCase {
    const char* name;
    int width;
    int height;
    const char* options;
};

// The decoder's arithmetic differs from libjpeg-turbo's: its DCT table is
// truncated to integers, and its shifts (the DCT's and the colour
// formulas') round down where libjpeg-turbo rounds to nearest. A grey
// sample comes out about half a level lower on average (mean difference
// about 0.5); blue and red about 1.9 and 1.7 levels lower and green 1.0
// higher. No sample differs by more than 5 in these images.
constexpr int kMaxChannelDifference = 6;
constexpr double kMaxMeanGrey = 1.0;
constexpr double kMaxMeanColourChannel = 2.5;

const OracleCase kOracleCases[] = {
    {"grey 1x1", 1, 1, "-grayscale"},
    {"colour 1x1 4:2:0", 1, 1, "-sample 2x2"},
    {"17x9 4:2:0", 17, 9, "-sample 2x2"},
    {"17x9 4:2:2", 17, 9, "-sample 2x1"},
    {"17x9 4:4:4", 17, 9, "-sample 1x1"},
    {"17x9 grey", 17, 9, "-grayscale"},
    {"1023x7 4:2:0 restart every 5 MCUs", 1023, 7, "-sample 2x2 -restart 5B"},
    {"1023x7 grey restart every MCU", 1023, 7, "-grayscale -restart 1B"},
    {"1023x7 4:4:4 restart every row", 1023, 7, "-sample 1x1 -restart 1"},
    {"quality 10 baseline", 320, 240, "-quality 10 -baseline"},
    {"quality 50 4:4:4", 320, 240, "-quality 50 -sample 1x1"},
    {"quality 95 4:2:2", 320, 240, "-quality 95 -sample 2x1"},
    {"quality 100 4:2:0", 320, 240, "-quality 100"},
    {"optimised tables", 320, 240, "-optimize -quality 80"},
    {"grey quality 30", 100, 100, "-grayscale -quality 30"},
    // A lone component with sampling factors 2 x 2 is still coded one
    // data unit at a time.
    {"grey sampled 2x2", 61, 37, "-grayscale -sample 2x2"},
    {"sampling 1x2", 61, 37, "-sample 1x2"},
    {"sampling 3x1", 61, 37, "-sample 3x1"},
    {"sampling 4x1", 61, 37, "-sample 4x1"},
    {"sampling 1x4", 61, 37, "-sample 1x4"},
    {"sampling 4x2", 61, 37, "-sample 4x2"},
    {"sampling 2x4", 61, 37, "-sample 2x4"},
    {"sampling 3x2", 61, 37, "-sample 3x2"},
    {"sampling 2x2, 1x1, 2x1", 61, 37, "-sample 2x2,1x1,2x1"},
    {"3 megapixels 4:2:0", 2048, 1536, "-quality 85"},
    {"3 megapixels 4:4:4 restart", 2000, 1500, "-quality 85 -sample 1x1 -restart 2"},
};

TEST_F(JpegFiles, AgreesWithLibjpegTurbo)
{
    for (const OracleCase& c : kOracleCases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = cjpeg(c.width, c.height, c.options);
        ASSERT_FALSE(jpeg.empty());
        const std::optional<Bytes> ours = decode(jpeg);
        ASSERT_TRUE(ours.has_value());

        const std::uint32_t stride = (3 * c.width + 3) / 4 * 4;
        ASSERT_EQ(ours->size(), stride * c.height + 54);
        EXPECT_EQ(Bytes(ours->begin(), ours->begin() + 54), expectedHeader(c.width, c.height));
        for (int y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 3 * c.width; x < stride; ++x)
                ASSERT_EQ((*ours)[54 + y * stride + x], 0) << "padding of row " << y;
        }

        const Pixels mine = readBmp(*ours);
        const Pixels oracle = readBmp(djpeg(jpeg));
        ASSERT_EQ(oracle.width, c.width);
        ASSERT_EQ(oracle.height, c.height);
        const Difference d = compare(mine, oracle);
        const bool grey = std::string(c.options).find("-grayscale") != std::string::npos;
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LE(d.max[ch], kMaxChannelDifference) << "channel " << ch;
            EXPECT_LT(d.meanAbs[ch], grey ? kMaxMeanGrey : kMaxMeanColourChannel) << "channel " << ch;
        }
        if (grey) {
            for (std::size_t i = 0; i < mine.bgr.size(); i += 3) {
                ASSERT_EQ(mine.bgr[i], mine.bgr[i + 1]);
                ASSERT_EQ(mine.bgr[i], mine.bgr[i + 2]);
            }
        }
    }
}

// The vector kernels are the portable code's arithmetic done many samples
// at a time: every choice gives the very same bytes.
TEST_F(JpegFiles, EveryKernelChoiceDecodesAlike)
{
    for (const OracleCase& c : kOracleCases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = cjpeg(c.width, c.height, c.options);
        ASSERT_FALSE(jpeg.empty());
        const int before = qvr::testing::setJpegKernels(qvr::testing::kJpegKernelsPortable);
        const std::optional<Bytes> portable = decode(jpeg);
        qvr::testing::setJpegKernels(qvr::testing::kJpegKernelsSse2);
        const std::optional<Bytes> sse2 = decode(jpeg);
        qvr::testing::setJpegKernels(qvr::testing::kJpegKernelsBest);
        const std::optional<Bytes> best = decode(jpeg);
        qvr::testing::setJpegKernels(before);
        ASSERT_TRUE(portable.has_value() && sse2.has_value() && best.has_value());
        EXPECT_TRUE(*sse2 == *portable) << "SSE2 inverse DCT";
        EXPECT_TRUE(*best == *portable) << "the processor's best kernels";
    }
}

TEST_F(JpegFiles, OneGreyPixelIsA58ByteBmp)
{
    const std::optional<Bytes> bmp = decode(cjpeg(1, 1, "-grayscale"));
    ASSERT_TRUE(bmp.has_value());
    ASSERT_EQ(bmp->size(), 58u);
    EXPECT_EQ(Bytes(bmp->begin(), bmp->begin() + 54), expectedHeader(1, 1));
    EXPECT_EQ((*bmp)[57], 0);
}

// Restart markers change the coding, not the coefficients.
TEST_F(JpegFiles, RestartMarkersDecodeLikeNone)
{
    const std::optional<Bytes> plain = decode(cjpeg(203, 61, "-quality 80"));
    ASSERT_TRUE(plain.has_value());
    for (const char* restart : {"-restart 1B", "-restart 7B", "-restart 1", "-restart 3"}) {
        SCOPED_TRACE(restart);
        const std::optional<Bytes> with = decode(cjpeg(203, 61, std::string("-quality 80 ") + restart));
        ASSERT_TRUE(with.has_value());
        EXPECT_TRUE(*with == *plain);
    }
}

TEST_F(JpegFiles, OtherCodingProcessesGiveNull)
{
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"progressive", "-progressive"},
        {"arithmetic", "-arithmetic"},
        {"progressive arithmetic", "-progressive -arithmetic"},
        {"extended sequential (16-bit tables)", "-quality 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = cjpeg(40, 30, c.options);
        ASSERT_FALSE(jpeg.empty());
        EXPECT_FALSE(decode(jpeg).has_value());
    }
}

TEST_F(JpegFiles, QtReadsTheOutput)
{
    for (const OracleCase& c : {OracleCase{"1x1", 1, 1, "-sample 2x2"}, OracleCase{"17x9", 17, 9, "-sample 2x1"},
                                OracleCase{"1023x7 grey", 1023, 7, "-grayscale"},
                                OracleCase{"640x480", 640, 480, "-quality 90"}}) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> bmp = decode(cjpeg(c.width, c.height, c.options));
        ASSERT_TRUE(bmp.has_value());
        const QImage image = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(bmp->data()), static_cast<qsizetype>(bmp->size())), "BMP");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.height(), c.height);
        const Pixels mine = readBmp(*bmp);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const QRgb rgb = image.pixel(x, y);
                const unsigned char* p = &mine.bgr[3 * (static_cast<std::size_t>(y) * c.width + x)];
                ASSERT_EQ(qBlue(rgb), p[0]) << x << "," << y;
                ASSERT_EQ(qGreen(rgb), p[1]) << x << "," << y;
                ASSERT_EQ(qRed(rgb), p[2]) << x << "," << y;
            }
        }
    }
}

// --- malformed and unusual data

// The marker segments of a JPEG file up to and including the start of
// scan: position of the FF, the marker code, and the length field.
struct Segment {
    std::size_t at;
    int marker;
    std::size_t length;
};

std::vector<Segment> segmentsOf(const Bytes& j)
{
    std::vector<Segment> list;
    std::size_t at = 2;
    while (at + 4 <= j.size() && j[at] == 0xFF) {
        const int marker = j[at + 1];
        const std::size_t length = (j[at + 2] << 8) | j[at + 3];
        list.push_back({at, marker, length});
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return list;
}

// The n-th segment (0-based) with the marker.
Segment segment(const Bytes& j, int marker, int n = 0)
{
    for (const Segment& s : segmentsOf(j)) {
        if (s.marker == marker && n-- == 0)
            return s;
    }
    ADD_FAILURE() << "no segment " << std::hex << marker;
    return {0, 0, 0};
}

Bytes withBytes(Bytes j, std::size_t at, const Bytes& insert)
{
    j.insert(j.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
    return j;
}

class JpegData : public JpegFiles {
protected:
    void SetUp() override
    {
        JpegFiles::SetUp();
        // 4:2:0 colour, four one-table DHT segments (DC 0, AC 0, DC 1,
        // AC 1), two DQT segments.
        base_ = cjpeg(17, 9, "-sample 2x2 -quality 75");
        ASSERT_FALSE(base_.empty());
        const std::optional<Bytes> image = decode(base_);
        ASSERT_TRUE(image.has_value());
        image_ = *image;
    }

    // Offset of the first payload byte of the SOF0 segment.
    std::size_t sof() { return segment(base_, 0xC0).at + 4; }
    std::size_t sos() { return segment(base_, 0xDA).at + 4; }
    std::size_t dht(int n) { return segment(base_, 0xC4, n).at + 4; }
    std::size_t dqt(int n) { return segment(base_, 0xDB, n).at + 4; }
    std::size_t entropyStart() { return sos() + segment(base_, 0xDA).length - 2; }

    Bytes base_;
    Bytes image_;
};

TEST_F(JpegData, NullAndEmptyInputs)
{
    EXPECT_EQ(RQcDecodeJpeg(nullptr, 100), nullptr);
    EXPECT_EQ(RQcDecodeJpeg(base_.data(), -1), nullptr);
    EXPECT_EQ(RQcDecodeJpeg(base_.data(), 0), nullptr);
    EXPECT_EQ(RQcDecodeJpeg(base_.data(), 2), nullptr);  // only the start of image
}

TEST_F(JpegData, MalformedHeadersGiveNull)
{
    struct Edit {
        const char* name;
        std::size_t at;
        Bytes value;  // written from `at` on
    };
    const Edit edits[] = {
        {"SOF2 (progressive)", sof() - 3, {0xC2}},
        {"SOF1 (extended)", sof() - 3, {0xC1}},
        {"SOF3 (lossless)", sof() - 3, {0xC3}},
        {"SOF9 (arithmetic)", sof() - 3, {0xC9}},
        {"reserved marker C8", sof() - 3, {0xC8}},
        {"two components", sof() + 5, {2}},
        {"four components", sof() + 5, {4}},
        {"horizontal factor 0", sof() + 7, {0x02}},
        {"horizontal factor 5", sof() + 7, {0x52}},
        {"vertical factor 0", sof() + 7, {0x20}},
        {"quantisation selector 4", sof() + 8, {4}},
        {"quantisation selector 255", sof() + 8, {255}},
        {"undefined quantisation table", dqt(1), {0x03}},
        {"Huffman class 2", dht(0), {0x20}},
        {"Huffman selector 4", dht(1), {0x14}},
        {"undefined AC table", dht(3), {0x13}},
        {"undefined DC table", dht(2), {0x03}},
        {"scan with two components", sos(), {2}},
        {"scan with four components", sos(), {4}},
        {"scan component id not the frame's", sos() + 1, {9}},
        {"scan components out of frame order", sos() + 3, {1}},
        {"scan DC selector 3", sos() + 2, {0x30}},
        {"scan AC selector 3", sos() + 2, {0x03}},
        {"scan DC selector 15", sos() + 2, {0xF0}},
        {"width 0", sof() + 3, {0, 0}},
        {"height 0", sof() + 1, {0, 0}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        Bytes j = base_;
        std::copy(e.value.begin(), e.value.end(), j.begin() + static_cast<std::ptrdiff_t>(e.at));
        EXPECT_FALSE(decode(j).has_value());
    }
}

TEST_F(JpegData, MalformedHuffmanTablesGiveNull)
{
    {
        SCOPED_TRACE("more than 256 codes");
        Bytes j = base_;
        for (int i = 0; i < 16; ++i)
            j[dht(1) + 1 + i] = 20;
        EXPECT_FALSE(decode(j).has_value());
    }
    {
        SCOPED_TRACE("table longer than its segment");
        Bytes j = base_;
        j[dht(0) + 1 + 15] += 1;
        EXPECT_FALSE(decode(j).has_value());
    }
    {
        // DC categories above 15 cannot be read as a value.
        SCOPED_TRACE("DC category 200");
        Bytes j = base_;
        int total = 0;
        for (int i = 0; i < 16; ++i)
            total += j[dht(0) + 1 + i];
        for (int i = 0; i < total; ++i)
            j[dht(0) + 17 + i] = static_cast<unsigned char>(200 + i);
        EXPECT_FALSE(decode(j).has_value());
    }
}

TEST_F(JpegData, BadEntropyDataGivesNull)
{
    const std::size_t data = entropyStart();
    EXPECT_FALSE(decode(withBytes(base_, data + 5, {0xFF, 0xD9})).has_value()) << "end of image inside the data";
    EXPECT_FALSE(decode(withBytes(base_, data + 5, {0xFF, 0xC4})).has_value()) << "marker inside the data";
    EXPECT_FALSE(decode(withBytes(base_, data, {0xFF, 0xD0})).has_value()) << "unexpected restart marker";

    // Every cut inside the data loses the last codes; the end-of-image
    // marker itself is not needed.
    for (std::size_t n = 0; n + 2 < base_.size(); ++n)
        ASSERT_FALSE(decode(Bytes(base_.begin(), base_.begin() + static_cast<std::ptrdiff_t>(n))).has_value()) << n;
    const std::optional<Bytes> noEnd = decode(Bytes(base_.begin(), base_.end() - 2));
    ASSERT_TRUE(noEnd.has_value());
    EXPECT_TRUE(*noEnd == image_);
}

// The output size is computed in 64 bits and bounded: 21846 x 65535 would
// wrap to a 196 KB image in 32 bits, 65535 x 65535 to a 4 GB one.
TEST_F(JpegData, OversizedImagesGiveNull)
{
    for (const auto& [width, height] : {std::pair{21846, 65535}, std::pair{65535, 65535}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Bytes j = base_;
        j[sof() + 1] = static_cast<unsigned char>(height >> 8);
        j[sof() + 2] = static_cast<unsigned char>(height);
        j[sof() + 3] = static_cast<unsigned char>(width >> 8);
        j[sof() + 4] = static_cast<unsigned char>(width);
        // Enough entropy-coded bytes for every data unit of the image.
        j.insert(j.end() - 2, 26u * 1024 * 1024, 0x00);
        EXPECT_FALSE(decode(j).has_value());
    }
}

TEST_F(JpegData, IgnoredBytesDecodeLikeNone)
{
    const struct {
        const char* name;
        Bytes jpeg;
    } cases[] = {
        {"bytes before the start of image", withBytes(base_, 0, {'G', 'I', 'F', 0xFF, 0x00, 0xFF, 0xC0, 0, 0xFF})},
        // Fill bytes may precede any marker.
        {"fill bytes before a table", withBytes(base_, dqt(0) - 4, {0xFF, 0xFF, 0xFF})},
        {"fill bytes before the scan", withBytes(base_, sos() - 4, {0xFF})},
        {"stuffed zero between segments", withBytes(base_, dqt(0) - 4, {0xFF, 0x00})},
        {"comment", withBytes(base_, dqt(0) - 4, {0xFF, 0xFE, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'})},
        {"JFXX thumbnail",
         withBytes(base_, dqt(0) - 4, {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'X', 'X', 0, 0x13, 0xFF, 0xD9, 0xFF, 0xC2, 1, 2, 3, 4})},
        {"short JFIF segment", withBytes(base_, dqt(0) - 4, {0xFF, 0xE0, 0x00, 0x08, 'J', 'F', 'I', 'F', 0, 1})},
        {"APP1 holding markers", withBytes(base_, dqt(0) - 4, {0xFF, 0xE1, 0x00, 0x08, 0xFF, 0xD8, 0xFF, 0xC2, 0xFF, 0xDA})},
        {"APP15", withBytes(base_, dqt(0) - 4, {0xFF, 0xEF, 0x00, 0x03, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> image = decode(c.jpeg);
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(*image == image_);
    }
}

TEST_F(JpegData, FillBytesBeforeRestartMarkers)
{
    const Bytes jpeg = cjpeg(64, 48, "-restart 1B");
    const std::optional<Bytes> expected = decode(jpeg);
    ASSERT_TRUE(expected.has_value());
    Bytes filled;
    const std::size_t data = segment(jpeg, 0xDA).at + 2 + segment(jpeg, 0xDA).length;
    int markers = 0;
    for (std::size_t i = 0; i < jpeg.size(); ++i) {
        if (i >= data && i + 1 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
            filled.insert(filled.end(), {0xFF, 0xFF});
            ++markers;
        }
        filled.push_back(jpeg[i]);
    }
    ASSERT_GT(markers, 10);
    const std::optional<Bytes> image = decode(filled);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(*image == *expected);
}

// --- hand-made files

// A JPEG of flat data units: every component has one DC value (a multiple
// of 8 raises its samples by value / 8) and no AC coefficients. All
// quantisation factors are 1; DC categories have 4-bit codes, the only AC
// code is the end of block "0".
struct FlatComponent {
    int id;
    int h;
    int v;
    int dc;
};

class BitWriter {
public:
    void put(std::uint32_t bits, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            current_ = static_cast<unsigned char>((current_ << 1) | ((bits >> i) & 1));
            if (++count_ == 8)
                flushByte();
        }
    }
    Bytes finish()
    {
        while (count_ != 0)
            put(1, 1);
        return bytes_;
    }

private:
    void flushByte()
    {
        bytes_.push_back(current_);
        if (current_ == 0xFF)
            bytes_.push_back(0x00);
        current_ = 0;
        count_ = 0;
    }
    Bytes bytes_;
    unsigned char current_ = 0;
    int count_ = 0;
};

Bytes flatJpeg(int width, int height, const std::vector<FlatComponent>& comps, int precision = 8, int dnlHeight = 0)
{
    Bytes j = {0xFF, 0xD8};
    auto add = [&j](std::initializer_list<int> bytes) {
        for (int b : bytes)
            j.push_back(static_cast<unsigned char>(b));
    };
    add({0xFF, 0xDB, 0, 67, 0});
    j.insert(j.end(), 64, 1);
    const int frameHeight = dnlHeight != 0 ? 0 : height;
    add({0xFF, 0xC0, 0, 8 + 3 * static_cast<int>(comps.size()), precision, frameHeight >> 8, frameHeight & 255,
         width >> 8, width & 255, static_cast<int>(comps.size())});
    for (const FlatComponent& c : comps)
        add({c.id, (c.h << 4) | c.v, 0});
    add({0xFF, 0xC4, 0, 3 + 16 + 12, 0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int s = 0; s < 12; ++s)
        add({s});
    add({0xFF, 0xC4, 0, 3 + 16 + 1, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (dnlHeight != 0)
        add({0xFF, 0xDC, 0, 4, dnlHeight >> 8, dnlHeight & 255});
    add({0xFF, 0xDA, 0, 6 + 2 * static_cast<int>(comps.size()), static_cast<int>(comps.size())});
    for (const FlatComponent& c : comps)
        add({c.id, 0x00});
    add({0, 63, 0});

    int hmax = 1;
    int vmax = 1;
    for (const FlatComponent& c : comps) {
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
    }
    const bool single = comps.size() == 1;
    const int blocksAcross = (width + 7) / 8;
    const int blocksDown = (height + 7) / 8;
    const int mcus = single ? blocksAcross * blocksDown
                            : ((blocksAcross + hmax - 1) / hmax) * ((blocksDown + vmax - 1) / vmax);
    BitWriter bits;
    std::vector<int> predictor(comps.size(), 0);
    for (int m = 0; m < mcus; ++m) {
        for (std::size_t ci = 0; ci < comps.size(); ++ci) {
            const int units = single ? 1 : comps[ci].h * comps[ci].v;
            for (int u = 0; u < units; ++u) {
                const int diff = comps[ci].dc - predictor[ci];
                predictor[ci] = comps[ci].dc;
                int size = 0;
                while ((std::abs(diff) >> size) != 0)
                    ++size;
                bits.put(static_cast<std::uint32_t>(size), 4);
                if (size != 0)
                    bits.put(static_cast<std::uint32_t>(diff >= 0 ? diff : diff + (1 << size) - 1), size);
                bits.put(0, 1);  // end of block
            }
        }
    }
    const Bytes data = bits.finish();
    j.insert(j.end(), data.begin(), data.end());
    add({0xFF, 0xD9});
    return j;
}

TEST(FlatJpeg, GreyLevelsComeFromTheDcValue)
{
    for (const int dc : {0, 8 * 40, -8 * 100, 8 * 200, -8 * 200}) {
        SCOPED_TRACE(dc);
        const std::optional<Bytes> bmp = decode(flatJpeg(9, 3, {{1, 1, 1, dc}}));
        ASSERT_TRUE(bmp.has_value());
        const Pixels p = readBmp(*bmp);
        ASSERT_EQ(p.width, 9);
        const int level = std::clamp(128 + dc / 8, 0, 255);
        for (unsigned char v : p.bgr)
            ASSERT_EQ(v, level);
    }
}

// The decoded size is bounded before anything of the image is allocated:
// 256 MB unless the process sets another limit.
TEST(FlatJpeg, ImagesOverTheSizeLimitAreRefused)
{
    struct Restore {
        ~Restore() { RQcSetJpegSizeLimit(0); }
    } restore;
    EXPECT_EQ(RQcGetJpegSizeLimit(), kRQcJpegDefaultLimit);
    EXPECT_EQ(kRQcJpegDefaultLimit, 256u << 20);
    // 1000 x 1000 grey: a BMP of 1000 rows of 3000 bytes and the headers.
    const Bytes small = flatJpeg(1000, 1000, {{1, 1, 1, 8 * 10}});
    const std::uint64_t size = 3000u * 1000u + 54u;
    EXPECT_TRUE(decode(small).has_value());
    RQcSetJpegSizeLimit(size - 1);
    EXPECT_FALSE(decode(small).has_value());
    RQcSetJpegSizeLimit(size);
    EXPECT_TRUE(decode(small).has_value());
    RQcSetJpegSizeLimit(0);
    EXPECT_EQ(RQcGetJpegSizeLimit(), kRQcJpegDefaultLimit);

    // A header of 16000 x 16000 (a BMP of 768 MB) over 2.5 MB of data that
    // codes every data unit: refused under the default limit.
    const Bytes crafted = flatJpeg(16000, 16000, {{1, 1, 1, 0}});
    EXPECT_LT(crafted.size(), 3u << 20);
    EXPECT_FALSE(decode(crafted).has_value());
}

// A lone component's sampling factors do not change how its data units
// follow each other.
TEST(FlatJpeg, LoneComponentIgnoresItsSamplingFactors)
{
    const std::optional<Bytes> plain = decode(flatJpeg(40, 20, {{1, 1, 1, 80}}));
    const std::optional<Bytes> sampled = decode(flatJpeg(40, 20, {{1, 3, 2, 80}}));
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(sampled.has_value());
    EXPECT_TRUE(*plain == *sampled);
}

// Y 3 x 1, Cb 2 x 1, Cr 1 x 1: Cb fills the MCU's first 16 columns only;
// columns 16 to 23 of every MCU keep the neutral Cb the planes start with.
TEST(FlatJpeg, FractionalSamplingKeepsUnwrittenSamples)
{
    const std::optional<Bytes> bmp = decode(flatJpeg(48, 8, {{1, 3, 1, 8 * 20}, {2, 2, 1, 8 * 40}, {3, 1, 1, 0}}));
    ASSERT_TRUE(bmp.has_value());
    EXPECT_EQ(Bytes(bmp->begin(), bmp->begin() + 54), expectedHeader(48, 8));
    const Pixels p = readBmp(*bmp);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 48; ++x) {
            const unsigned char* px = &p.bgr[3 * (y * 48 + x)];
            if (x % 24 >= 16) {
                EXPECT_TRUE(px[0] == 148 && px[1] == 148 && px[2] == 148) << x << "," << y;
            } else {
                EXPECT_GT(px[0], px[2]) << x << "," << y;  // more blue than red
                EXPECT_EQ(px[2], 148) << x << "," << y;    // Cr neutral
            }
        }
    }
}

// A DNL segment among the tables gives the height.
TEST(FlatJpeg, NumberOfLinesSegmentSetsTheHeight)
{
    const std::optional<Bytes> bmp = decode(flatJpeg(16, 24, {{1, 1, 1, 0}}, 8, 24));
    ASSERT_TRUE(bmp.has_value());
    EXPECT_EQ(Bytes(bmp->begin(), bmp->begin() + 54), expectedHeader(16, 24));
}

// Samples of another precision are offset by 2048 instead of 128, which
// saturates every 8-bit channel.
TEST(FlatJpeg, TwelveBitPrecisionSaturates)
{
    const std::optional<Bytes> bmp = decode(flatJpeg(8, 8, {{1, 1, 1, 0}}, 12));
    ASSERT_TRUE(bmp.has_value());
    for (std::size_t i = 54; i < bmp->size(); ++i)
        ASSERT_EQ((*bmp)[i], 255);
}

// Corrupted files never crash the decoder; what it returns is a complete
// BMP of the size its header gives.
TEST_F(JpegData, CorruptionIsContained)
{
    std::uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        Bytes j = base_;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e)
            j[next() % j.size()] = static_cast<unsigned char>(next());
        unsigned char* bmp = RQcDecodeJpeg(j.data(), static_cast<int>(j.size()));
        if (bmp == nullptr)
            continue;
        const int width = static_cast<int>(le32(bmp + 18));
        const int height = static_cast<int>(le32(bmp + 22));
        EXPECT_EQ(le32(bmp + 2), static_cast<std::uint32_t>((3 * width + 3) / 4 * 4 * height + 54)) << round;
        std::free(bmp);
    }
}

TEST_F(JpegFiles, ProbeWritesTheDecodersImage)
{
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe";
    if (!fs::exists(probe))
        GTEST_SKIP() << "qvrprobe is not built: " << probe;
    const Bytes good = cjpeg(33, 17, "-quality 60");
    const Bytes progressive = cjpeg(33, 17, "-progressive");
    writeFile(dir_ / "good.jpg", good);
    writeFile(dir_ / "progressive.jpg", progressive);

    const fs::path out = dir_ / "good.bmp";
    EXPECT_EQ(run("'" + probe + "' jpeg '" + (dir_ / "good.jpg").string() + "' '" + out.string() + "'"), 0);
    const std::optional<Bytes> expected = decode(good);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(readFile(out) == *expected);

    const fs::path none = dir_ / "progressive.bmp";
    EXPECT_EQ(run("'" + probe + "' jpeg '" + (dir_ / "progressive.jpg").string() + "' '" + none.string() + "' 2>/dev/null"),
              1);
    EXPECT_FALSE(fs::exists(none));
}

}  // namespace
