// Fuzz target for opening a report file (".qvd") from its bytes: the
// compound file, its report text stream and the embedded items kept
// along.
//
// A file that opens takes item property changes; when it can be saved
// again, the saved file opens with the same embedded items and saves to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/error_list.h"
#include "engine/report_doc.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRQrcDOC document(nullptr, nullptr);
    CRQcERR errors;
    if (document.Open(data, size, "fuzz.qvd", &errors) != 1) {
        Require(errors.GetErrorCode(0) == 11012);
        return 0;
    }
    document.SetItemProperty(nullptr, u"FontColor", u"0x102030");
    document.SetItemProperty(u"a.b", u"Value", u"x");
    std::vector<unsigned char> first;
    if (document.Save(first) != 1)
        return 0;
    CRQrcDOC again(nullptr, nullptr);
    Require(again.Open(first.data(), first.size(), "again.qvd", &errors) == 1);
    Require(again.GetItems() == document.GetItems());
    Require(again.GetRootClassId() == document.GetRootClassId());
    std::vector<unsigned char> second;
    Require(again.Save(second) == 1);
    Require(second == first);
    return 0;
}
