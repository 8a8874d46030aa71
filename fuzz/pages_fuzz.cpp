// Fuzz target for laying out and drawing a report: the input is a report
// tree in the compact attribute text (UTF-8). Every data definition of the
// tree is pointed at one small CSV file of this process's own (so that no
// input reaches other files), the run-time information is built, every
// report paginated, and the first pages drawn on a device that draws
// nowhere. A hostile tree must end in bounded time, either laid out or
// refused; drawing pages (which may fail on an item the tree leaves
// incomplete) never changes the page count.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/attr.h"
#include "core/text_stream.h"
#include "engine/report.h"
#include "fuzz/fuzz_support.h"
#include "platform/gdi/null_device.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

constexpr const char* kTarget = "pages";
// Pages drawn per input; counting covers the rest.
constexpr int kDrawnPages = 4;

const std::u16string& DataFile()
{
    static const std::u16string path = [] {
        const std::string file = fuzz::TempFolder() + "/data.csv";
        static const char kRows[] = "k,g,id,amount,name\n"
                                    "a,1,a0,10,x\na,1,a1,20,y\na,2,a2,30,z\nb,2,b0,5,w\n"
                                    "b,3,b1,7,v\nc,3,c0,1,u\nc,3,c1,2,t\nc,4,c2,3,s\n";
        fuzz::Require(fuzz::WriteFile(file, kRows, sizeof kRows - 1), kTarget, "cannot write the data file");
        return qvr::systemCodePage().decode(file);
    }();
    return path;
}

// Every data definition reads the private CSV file directly.
void BindData(CRQrcRPT& report)
{
    CRQcATTRL* definitions = nullptr;
    if (report.GetCAL(RQRC_LIST_DATA, &definitions) != 0 || definitions == nullptr)
        return;
    for (int i = 0; i < definitions->GetCount(); ++i) {
        CRQcATTR* definition = definitions->Get(i);
        if (definition == nullptr)
            continue;
        definition->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        definition->SetI(RQRC_DATA_DIRECT, 1);
        definition->SetI(RQRC_DATA_FIELD_FLAG, 1);
        definition->SetS(RQRC_DATA_FILE, DataFile().c_str());
        definition->SetS(RQRC_DATA_DELIMITER, u",");
        definition->SetS(RQRC_DATA_QUOTE, u"\"");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::u16string text = qvr::utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    CRQcFP in;
    if (in.OpenStringReadOnly(text.c_str()) != 0)
        return 0;
    CRQrcRPT report;
    report.Init();
    bool complete = false;
    if (report.CRQcATTR::Read(&in, 1, &complete) != 0 || !complete)
        return 0;
    BindData(report);
    if (report.CreateDB(nullptr) != 0 || report.CreateInfo(1) != 0)
        return 0;
    const int pages = report.GetPageCount(0);
    if (pages <= 0)
        return 0;
    std::unique_ptr<CDC> device = qvr::gdi::CreateNullDevice();
    CRQcDC dc;
    dc.SpecifyDC(device.get(), 1, 1);
    dc.SetDeviceInfoMM(96, 96);
    for (int page = 0; page < pages && page < kDrawnPages; ++page)
        report.DrawPage(&dc, page);
    // The last page too: its start state is stored like every other.
    if (pages > kDrawnPages)
        report.DrawPage(&dc, pages - 1);
    dc.DeleteDC();
    fuzz::Require(report.GetPageCount(0) == pages, kTarget, "drawing changed the page count");
    return 0;
}
