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
#include "fuzz/fuzz_support.h"

namespace {

void Require(bool ok, const char* what)
{
    fuzz::Require(ok, "report_doc", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRQrcDOC document(nullptr, nullptr);
    CRQcERR errors;
    if (document.Open(data, size, "fuzz.qvd", &errors) != 1) {
        Require(errors.GetErrorCode(0) == 11012, "a failed open without message 11012");
        return 0;
    }
    document.SetItemProperty(nullptr, u"FontColor", u"0x102030");
    document.SetItemProperty(u"a.b", u"Value", u"x");
    std::vector<unsigned char> first;
    if (document.Save(first) != 1)
        return 0;
    CRQrcDOC again(nullptr, nullptr);
    Require(again.Open(first.data(), first.size(), "again.qvd", &errors) == 1, "a saved file does not open");
    Require(again.GetItems() == document.GetItems(), "the embedded items changed");
    Require(again.GetRootClassId() == document.GetRootClassId(), "the class id changed");
    std::vector<unsigned char> second;
    Require(again.Save(second) == 1, "a saved file cannot be saved again");
    Require(second == first, "saving again gives other bytes");
    return 0;
}
