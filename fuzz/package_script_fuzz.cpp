// Feeds arbitrary bytes to the script reader of print-image packages: the
// bytes (after a byte-order mark) are the script of a package whose
// entries 0 and 1 are a report file and CSV data, which a report set then
// opens. Whatever the script says, a failed open leaves the set rolled
// back (the document before the mark untouched, no package open, no
// temporary file listed, no data settings left behind), and a successful
// one leaves one package open.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/fpi.h"
#include "engine/command.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"

namespace {

constexpr const char* kTarget = "package_script_fuzz";

std::string utf16le(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The report file, written once.
const std::string& reportFile()
{
    static const std::string path = [] {
        const std::string p = fuzz::TempFolder() + "/report.qvd";
        CRQrcDOC doc(nullptr, nullptr);
        fuzz::Require(doc.Save(p.c_str()) == 1, kTarget, "cannot write the report file");
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string package = fuzz::TempFolder() + "/script.qvd";
    {
        CRQcFPI fpi;
        fuzz::Require(fpi.Create("QVR_IMG ", qvr::utf8ToUtf16(package).c_str(), 0) == 1, kTarget,
                      "cannot create the package");
        fuzz::Require(fpi.AddEntryFile(qvr::utf8ToUtf16(reportFile()).c_str(), 1, 1) == 0, kTarget,
                      "cannot add the report");
        const std::string csv = "\xFF\xFE" + utf16le(u"k,id\r\nx,r0\r\n");
        fuzz::Require(fpi.AddEntryData(csv.data(), static_cast<int>(csv.size()), 1, 1) == 1, kTarget,
                      "cannot add the data");
        std::string script = "\xFF\xFE";
        script.append(reinterpret_cast<const char*>(data), size);
        fuzz::Require(fpi.AddEntryData(script.data(), static_cast<int>(script.size()), 1, 0) == 2, kTarget,
                      "cannot add the script");
        fuzz::Require(fpi.CloseWrite(0) == 1, kTarget, "cannot finish the package");
    }

    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    set.New();
    CRQrcDOC* first = set.GetDoc(0);
    fuzz::Require(set.AddReport(1) == 1, kTarget, "cannot mark a second report");
    CRQcERR errors;
    if (set.Open(package.c_str(), &errors) == 1) {
        fuzz::Require(set.GetPackageCount() == 1 && set.GetPackage(0) != nullptr, kTarget,
                      "an opened package is not held");
    } else {
        fuzz::Require(errors.GetErrorCode(0) != 0, kTarget, "a failed script gave no message");
        fuzz::Require(set.GetDoc(0) == first && set.GetLastIndex() == 1 && set.GetPackageCount() == 0 &&
                          set.GetTempFiles().GetCount() == 0,
                      kTarget, "a failed script did not roll the set back");
        fuzz::Require(!CRQrcDOC::HoldsReportData(&settings), kTarget, "a failed script left data settings");
    }
    set.Init();
    return 0;
}
