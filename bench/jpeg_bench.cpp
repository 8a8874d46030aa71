// RQcDecodeJpeg against libjpeg-turbo, each with and without its vector
// code, on photo-like images of 1 to 12 megapixels at quality 85 (4:2:0).
// RQcDecodeJpeg runs with the best kernels the processor has, with the
// SSE2 inverse DCT alone (a processor without AVX2) and with the portable
// code alone, the same bytes in each case.
//
// The images are made at set-up: smooth colour gradients with noise,
// written as PPM and compressed by cjpeg (libjpeg-turbo-progs). libjpeg-turbo
// reads JSIMD_FORCENONE once per process, so each libjpeg-turbo benchmark
// decodes in a child process of its own, forked before the library was
// ever used there and set up with or without SIMD; the child times every
// decode and the parent reports those times. libjpeg-turbo decodes as
// "djpeg -bmp -nosmooth" does (accurate integer DCT, no fancy upsampling)
// into bottom-up BGR rows, the output RQcDecodeJpeg produces. Times are
// the decoding thread's CPU time (page faults of the output included), so
// that other load on the machine weighs little.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <csetjmp>
#include <ctime>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

#include "render/jpeg_decoder.h"

namespace {

struct Photo {
    int width;
    int height;
    std::vector<unsigned char> jpeg;
};

struct PhotoSize {
    int width;
    int height;
};

constexpr PhotoSize kSizes[] = {{1152, 864}, {2048, 1536}, {3072, 2048}, {4000, 3000}};

// Gradients and waves of different periods per channel, plus noise.
std::vector<unsigned char> makePixels(int width, int height)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 0x12345678u;
    auto noise = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % 25) - 12;
    };
    std::vector<float> wave(static_cast<std::size_t>(width));
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        const float fy = static_cast<float>(y) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(width);
            const float r = 128 + 100 * std::sin(fx * 19.0f) * std::cos(fy * 23.0f);
            const float g = 60 + 150 * fx * fy + 30 * std::sin((fx + fy) * 31.0f);
            const float b = 128 + 80 * std::cos(fx * 7.0f - fy * 13.0f);
            const int n = noise();
            const float c[3] = {r, g, b};
            for (float v : c) {
                const int p = static_cast<int>(v) + n;
                rgb[i++] = static_cast<unsigned char>(p < 0 ? 0 : (p > 255 ? 255 : p));
            }
        }
    }
    return rgb;
}

std::vector<unsigned char> readAll(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

const std::vector<Photo>& photos()
{
    static const std::vector<Photo> all = [] {
        std::vector<Photo> made;
        char folder[] = "/tmp/qvr_jpeg_bench_XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        for (const PhotoSize& s : kSizes) {
            const std::string ppm = std::string(folder) + "/photo.ppm";
            const std::string jpg = std::string(folder) + "/photo.jpg";
            const std::vector<unsigned char> rgb = makePixels(s.width, s.height);
            std::FILE* f = std::fopen(ppm.c_str(), "wb");
            if (f == nullptr) {
                std::perror("photo.ppm");
                std::exit(1);
            }
            std::fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
            std::fwrite(rgb.data(), 1, rgb.size(), f);
            std::fclose(f);
            const std::string command = "cjpeg -quality 85 -outfile '" + jpg + "' '" + ppm + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "cjpeg failed (is libjpeg-turbo-progs installed?)\n");
                std::exit(1);
            }
            made.push_back({s.width, s.height, readAll(jpg)});
            std::remove(ppm.c_str());
            std::remove(jpg.c_str());
        }
        ::rmdir(folder);
        return made;
    }();
    return all;
}

// CPU time of the calling thread in seconds.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// --- libjpeg-turbo in a child process

struct LibjpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Decodes like "djpeg -bmp -nosmooth" into a BMP-ordered buffer; false on
// an error.
bool libjpegDecode(const Photo& photo)
{
    jpeg_decompress_struct cinfo;
    LibjpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<LibjpegError*>(c->err)->jump, 1); };
    unsigned char* volatile image = nullptr;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        std::free(image);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, photo.jpeg.data(), static_cast<unsigned long>(photo.jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = (3 * static_cast<std::size_t>(cinfo.output_width) + 3) / 4 * 4;
    image = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height + 54));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image + 54 + (cinfo.output_height - 1 - cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(image[54]);
    std::free(image);
    return true;
}

// A child that decodes one photo per request byte and answers with the
// time taken in seconds (or -1 on failure).
class LibjpegChild {
public:
    LibjpegChild(const Photo& photo, bool simd)
    {
        int requests[2];
        int answers[2];
        if (::pipe(requests) != 0 || ::pipe(answers) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            std::perror("fork");
            std::exit(1);
        }
        if (pid_ == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            if (simd)
                ::unsetenv("JSIMD_FORCENONE");
            else
                ::setenv("JSIMD_FORCENONE", "1", 1);
            char request;
            while (::read(requests[0], &request, 1) == 1) {
                const double start = threadSeconds();
                const bool ok = libjpegDecode(photo);
                const double seconds = ok ? threadSeconds() - start : -1;
                if (::write(answers[1], &seconds, sizeof seconds) != sizeof seconds)
                    break;
            }
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        request_ = requests[1];
        answer_ = answers[0];
    }

    ~LibjpegChild()
    {
        ::close(request_);
        ::close(answer_);
        int status;
        ::waitpid(pid_, &status, 0);
    }

    // Seconds for one decode; negative on failure.
    double decodeOnce()
    {
        const char request = 1;
        double seconds = -1;
        if (::write(request_, &request, 1) != 1 || ::read(answer_, &seconds, sizeof seconds) != sizeof seconds)
            return -1;
        return seconds;
    }

private:
    pid_t pid_ = -1;
    int request_ = -1;
    int answer_ = -1;
};

void setCounters(benchmark::State& state, const Photo& photo)
{
    const double pixels = static_cast<double>(photo.width) * photo.height;
    state.counters["MP"] = pixels / 1e6;
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(photo.width) + "x" + std::to_string(photo.height) + " " +
                   std::to_string(photo.jpeg.size() / 1024) + " KB");
}

void decoderBenchmark(benchmark::State& state, int kernels)
{
    const Photo& photo = photos()[static_cast<std::size_t>(state.range(0))];
    const int before = qvr::testing::setJpegKernels(kernels);
    for (auto _ : state) {
        const double start = threadSeconds();
        unsigned char* bmp = RQcDecodeJpeg(photo.jpeg.data(), static_cast<int>(photo.jpeg.size()));
        const double seconds = threadSeconds() - start;
        if (bmp == nullptr) {
            state.SkipWithError("RQcDecodeJpeg returned null");
            break;
        }
        benchmark::DoNotOptimize(bmp[54]);
        std::free(bmp);
        state.SetIterationTime(seconds);
    }
    qvr::testing::setJpegKernels(before);
    setCounters(state, photo);
}

void BM_RQcDecodeJpeg(benchmark::State& state) { decoderBenchmark(state, qvr::testing::kJpegKernelsBest); }
void BM_RQcDecodeJpegSse2(benchmark::State& state) { decoderBenchmark(state, qvr::testing::kJpegKernelsSse2); }
void BM_RQcDecodeJpegPortable(benchmark::State& state) { decoderBenchmark(state, qvr::testing::kJpegKernelsPortable); }

void libjpegBenchmark(benchmark::State& state, bool simd)
{
    const Photo& photo = photos()[static_cast<std::size_t>(state.range(0))];
    LibjpegChild child(photo, simd);
    for (auto _ : state) {
        const double seconds = child.decodeOnce();
        if (seconds < 0) {
            state.SkipWithError("libjpeg-turbo failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    setCounters(state, photo);
}

void BM_LibjpegTurboSimd(benchmark::State& state) { libjpegBenchmark(state, true); }
void BM_LibjpegTurboNoSimd(benchmark::State& state) { libjpegBenchmark(state, false); }

void photoArguments(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < static_cast<int>(std::size(kSizes)); ++i)
        b->Arg(i);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// All of them on every photo, in one run.
BENCHMARK(BM_RQcDecodeJpegPortable)->Apply(photoArguments);
BENCHMARK(BM_RQcDecodeJpegSse2)->Apply(photoArguments);
BENCHMARK(BM_RQcDecodeJpeg)->Apply(photoArguments);
BENCHMARK(BM_LibjpegTurboNoSimd)->Apply(photoArguments);
BENCHMARK(BM_LibjpegTurboSimd)->Apply(photoArguments);

}  // namespace
