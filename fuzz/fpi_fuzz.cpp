// Feeds arbitrary bytes to the print-image package reader (as a package
// file: header, index table, entry table, every entry read stored and
// expanded), and stores them as entries of a new package, which must give
// them back unchanged and share the second, equal copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/byte_stream.h"
#include "core/fpi.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"

namespace {

constexpr const char* kTarget = "fpi_fuzz";
constexpr const char* kSig = "QVR_IMG ";
constexpr int kMaxEntriesRead = 64;

void readPackage(const std::u16string& path)
{
    CRQcFPI fpi;
    if (fpi.Open(kSig, path.c_str()) != 1) {
        fuzz::Require(fpi.GetState() == CRQcFPI::kClosed && fpi.GetCount() == 0, kTarget,
                      "a refused package stays open");
        return;
    }
    const int count = fpi.GetCount();
    for (int i = 0; i < count && i < kMaxEntriesRead; ++i) {
        const CRQcFPI::Entry* entry = fpi.GetEntry(i);
        fuzz::Require(entry != nullptr && entry->offset >= CRQcFPI::kHeaderSize && entry->length >= 0 &&
                          entry->offset + static_cast<long long>(entry->length) <= fpi.GetTableOffset(),
                      kTarget, "an entry outside the data area was accepted");
        fpi.GetEntryType(i);
        CRQcFPB stored, expanded;
        fuzz::Require(fpi.ReadEntry(i, &stored, 0) == 1 && stored.GetBufferSize() == entry->length, kTarget,
                      "a stored entry does not read back whole");
        fpi.ReadEntry(i, &expanded, 1);
    }
    CRQcFPB out;
    fuzz::Require(fpi.ReadEntry(count, &out, 1) == 0, kTarget, "an entry past the count was read");
}

void writePackage(const std::u16string& path, const std::uint8_t* data, std::size_t size)
{
    CRQcFPI fpi;
    fuzz::Require(fpi.Create(kSig, path.c_str(), 0) == 1, kTarget, "cannot create a package");
    const int n = static_cast<int>(size);
    const int first = fpi.AddEntryData(data, n, 1, 1);
    const int second = fpi.AddEntryData(data, n, 1, 1);
    fuzz::Require(first == 0 && second == 0, kTarget, "equal entries are not shared");
    fuzz::Require(fpi.AddEntryData(data, n, 0, 0) == 1, kTarget, "a raw entry was refused");
    fuzz::Require(fpi.CloseWrite(0) == 1, kTarget, "cannot finish a package");
    fuzz::Require(fpi.Open(kSig, path.c_str()) == 1 && fpi.GetCount() == 2, kTarget, "own package refused");
    // Bytes that already are a QZ1 stream are stored as they are (and would
    // expand when read): those are read stored, like the raw entry.
    const bool storedAsIs = size >= CRQcFPI::kTypeBytes && std::memcmp(data, "QZ1", 3) == 0;
    for (int i = 0; i < 2; ++i) {
        CRQcFPB out;
        const int decompress = i == 0 && !storedAsIs ? 1 : 0;
        fuzz::Require(fpi.ReadEntry(i, &out, decompress) == 1, kTarget, "own entry does not read back");
        fuzz::Require(out.GetBufferSize() == n && std::memcmp(out.GetBuffer(), data, size) == 0, kTarget,
                      "own entry reads back changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string file = fuzz::TempFolder() + "/in.qvd";
    fuzz::Require(fuzz::WriteFile(file, data, size), kTarget, "cannot write the input");
    readPackage(qvr::utf8ToUtf16(file));
    if (size > 0)
        writePackage(qvr::utf8ToUtf16(fuzz::TempFolder() + "/out.qvd"), data, size);
    return 0;
}
