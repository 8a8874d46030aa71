// Fuzz target for the registry's ".reg" text, the file every start reads:
// parseRegText on the bytes, with the writer as its check. The tree read
// keeps the limits (names that may be stored, data within bounds, depth,
// subkeys in case-blind order without two of one name, one value of a
// name); written again it reads back with no line skipped to the very same
// tree, and that tree is written to the very same text.
//
// Input: byte 0 selects the root the text is read as (HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/registry/reg_file.h"

namespace {

using qvr::reg::Key;
using qvr::reg::Value;

void Require(bool ok, const char* what) { fuzz::Require(ok, "reg_fuzz", what); }

void CheckLimits(const Key& k, std::size_t depth) {
    Require(depth <= qvr::reg::kMaxDepth, "a key below the depth limit");
    for (std::size_t i = 0; i < k.values.size(); ++i) {
        const Value& v = k.values[i];
        Require(qvr::reg::validValueName(v.name), "a value name that may not be stored");
        Require(v.data.size() <= qvr::reg::kMaxValueBytes, "value data beyond the limit");
        for (std::size_t j = 0; j < i; ++j)
            Require(!qvr::reg::sameName(k.values[j].name, v.name), "two values of one name");
    }
    for (std::size_t i = 0; i < k.subkeys.size(); ++i) {
        const Key& s = *k.subkeys[i];
        Require(qvr::reg::validKeyName(s.name), "a key name that may not be stored");
        if (i > 0) Require(qvr::reg::compareNames(k.subkeys[i - 1]->name, s.name) < 0, "subkeys out of order");
        CheckLimits(s, depth + 1);
    }
}

bool Same(const Key& a, const Key& b) {
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const Value& x = a.values[i];
        const Value& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
    for (std::size_t i = 0; i < a.subkeys.size(); ++i)
        if (!Same(*a.subkeys[i], *b.subkeys[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const std::u16string_view kRoots[] = {u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_CLASSES_ROOT"};
    const std::u16string_view root = kRoots[data[0] % 3];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    Key first;
    qvr::reg::parseRegText(text, root, first);
    CheckLimits(first, 0);

    const std::string written = qvr::reg::writeRegText(first, root);
    Key second;
    const qvr::reg::ParseResult again = qvr::reg::parseRegText(written, root, second);
    Require(again.skippedLines == 0, "a line the writer wrote is skipped on reading back");
    Require(Same(first, second), "the tree differs on reading back");
    Require(qvr::reg::writeRegText(second, root) == written, "the tree read back is written differently");
    return 0;
}
