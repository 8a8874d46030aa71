// Small pieces the fuzz targets share: a failed check aborts with its
// reason (libFuzzer then keeps the input), fuzz bytes read as UTF-16 text,
// and a private temporary folder per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline void Require(bool ok, const char* target, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", target, what);
        std::abort();
    }
}

// Reads a target's input front to back; past the end every byte is 0.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    void bytes(void* out, std::size_t n) {
        if (n == 0) return;
        std::memset(out, 0, n);
        const std::size_t k = std::min(n, size - at);
        std::memcpy(out, data + at, k);
        at += k;
    }
    // A value of a plain type from its bytes (host order).
    template <class T>
    T value() {
        T v;
        bytes(&v, sizeof v);
        return v;
    }
};

// The bytes as little-endian UTF-16 units, up to the first unit 0 (which
// is not taken); *used receives the bytes consumed, the 0 included.
inline std::u16string Units(const std::uint8_t* data, std::size_t size, std::size_t* used = nullptr) {
    std::u16string units;
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) {
        const char16_t u = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (u == 0) {
            i += 2;
            break;
        }
        units += u;
    }
    if (used) *used = i < size ? i : size;
    return units;
}

// A fresh folder of this process's own below $TMPDIR (else /tmp), made
// once and removed with everything in it when the process ends normally;
// a process that cannot make it stops there.
inline const std::string& TempFolder() {
    // Never destroyed: the handler that removes the folder runs after the
    // static objects made later than it are gone.
    static const std::string* const folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvr_fuzz_XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "fuzz", "cannot make a temporary folder");
        auto* f = new std::string(pattern);
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(TempFolder(), e);
        });
        return f;
    }();
    return *folder;
}

// Writes bytes to the file path; false when it cannot.
inline bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz
