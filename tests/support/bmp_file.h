// A small 24-bit BMP file for tests and benchmarks that need image files:
// w x h pixels, every pixel byte value, bottom-up rows padded to four
// bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace qvr::testsupport {

inline std::string makeBmpFile(int w, int h, unsigned char value)
{
    const int stride = (3 * w + 3) / 4 * 4;
    std::string b(54 + static_cast<std::size_t>(stride) * h, static_cast<char>(value));
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    std::fill(b.begin(), b.begin() + 54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    return b;
}

}  // namespace qvr::testsupport
