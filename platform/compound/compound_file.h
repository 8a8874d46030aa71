// Compound files (structured storage): the container format of report
// files. A compound file is a tree of storages (folders with a 16-byte
// class id) and streams (byte strings) under one root storage.
//
// This layer reads a whole compound file into memory as a tree of entries
// and writes such a tree back as a new file, so that callers can keep the
// entries they do not understand and copy them byte for byte. Names are
// UTF-16; they compare without case, as the format's own lookups do
// (ASCII letters fold).
//
// Input is treated as hostile: every reader checks sizes against what the
// container holds, nesting is bounded, and the stream data of one file can
// never add up to more bytes than the file itself has (streams that share
// blocks are refused), so reading costs at most the file's size in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvr::compound {

using ClassId = std::array<std::uint8_t, 16>;

// Deepest storage nesting below the root that is read or written.
constexpr int kMaxDepth = 32;

// One element of a storage.
struct Entry {
    std::u16string name;
    bool storage = false;
    ClassId classId{};                 // storages only
    std::vector<unsigned char> data;   // streams only
    std::vector<Entry> children;       // storages only, in the file's order

    bool operator==(const Entry&) const = default;
};

// A compound file: its root storage.
class CompoundFile {
public:
    ClassId classId{};
    std::vector<Entry> entries;

    // Reads the whole file (code-page name) or the bytes. false, with the
    // reason in *error when given and the object emptied, when the input
    // is no compound file or is damaged.
    bool openFile(const char* ansiPath, std::string* error = nullptr);
    bool openBytes(const void* data, std::size_t size, std::string* error = nullptr);

    // Writes the tree as a new compound file. The file is replaced only
    // when the whole tree was written (a new file in the same folder is
    // renamed over it). false with the reason in *error when given; also
    // for two entries of one storage whose names differ only in case, for
    // an empty name or one longer than 31 units, or too deep a nesting.
    bool writeFile(const char* ansiPath, std::string* error = nullptr) const;
    bool writeBytes(std::vector<unsigned char>& out, std::string* error = nullptr) const;

    // The root entry whose name equals name without case, or NULL.
    const Entry* find(std::u16string_view name) const { return findIn(entries, name); }
    // The root stream of that name (a storage of that name does not
    // count), or NULL.
    const Entry* findStream(std::u16string_view name) const;

    // The entry of list named name without case, or NULL.
    static const Entry* findIn(const std::vector<Entry>& list, std::u16string_view name);
    // Whether two names are equal without case.
    static bool sameName(std::u16string_view a, std::u16string_view b);
};

}  // namespace qvr::compound
