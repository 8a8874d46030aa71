// Fuzz target: JoinPdfParts on parts of arbitrary bytes. The input is a
// part count (1 to 3), then each part as a 32-bit little-endian length and
// its bytes, then the page order as pairs of bytes (part, page). The
// joined bytes are taken and dropped; the sanitizers catch any read
// outside a part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/gdi/pdf_join.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in{data, size};
    const std::size_t count = 1 + in.byte() % 3;
    std::vector<std::string> parts(count);
    for (std::string& part : parts) {
        std::uint32_t length = 0;
        for (int shift = 0; shift < 32; shift += 8)
            length |= static_cast<std::uint32_t>(in.byte()) << shift;
        const std::size_t n = std::min<std::size_t>(length, in.size - in.at);
        part.assign(reinterpret_cast<const char*>(in.data + in.at), n);
        in.at += n;
    }
    std::vector<qvr::gdi::PdfPagePlace> order;
    while (in.more()) {
        const std::size_t part = in.byte();
        const std::size_t page = in.byte();
        order.push_back({part, page});
    }
    std::vector<qvr::gdi::PdfPartSource> sources;
    for (const std::string& part : parts)
        sources.push_back(qvr::gdi::PdfPartOfBytes(part));
    std::size_t written = 0;
    std::string error;
    const bool joined = qvr::gdi::JoinPdfParts(
        sources, order, [&written](std::string_view b) { written += b.size(); return true; }, &error);
    fuzz::Require(joined || !error.empty(), "pdf_join_fuzz", "a failed join says nothing");
    return 0;
}
