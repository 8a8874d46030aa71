// Item drawing: barcodes, embedded OLE objects and items drawn by a named
// function of a drawing library.
#include <string>

#include "engine/item_common.h"
#include "engine/ole_data.h"
#include "engine/ole_item.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/lib/library.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/barcode/barcode.h"
#include "render/dc.h"
#include "render/large_chars.h"

namespace {

// The process-wide loader of drawing libraries and its parameter.
void* (*g_loader)(const char*, unsigned long) = nullptr;
unsigned long g_loaderParameter = 0;

// The libraries whose items this system draws itself or hands on.
constexpr const char16_t* kLargeCharLibrary = u"qvr31304.dll";
// A report that names this library and function gets kGraphFunction of kGraphLibrary instead;
// DrawDllItem makes the swap before it tries the report's own names.
constexpr const char16_t* kGraphItemLibrary = u"qvr02312.dll";
constexpr const char16_t* kGraphItemFunction = u"Draw_GraphItem";
constexpr const char* kGraphLibrary = "qvrc.ocx";
constexpr const char* kGraphFunction = "Qvr2000_DrawGraph";

// The device rectangle of a logical one, each edge mapped and rounded.
RECT deviceRect(CRQcDC* dc, const RECT& rect)
{
    // Mapping edges instead of an origin and a size keeps neighbours joined: two items that share
    // a logical edge get the same device edge, whereas a separately rounded width could leave a
    // gap or an overlap.
    return RECT{dc->mmTOdtX(rect.left), dc->mmTOdtY(rect.top), dc->mmTOdtX(rect.right), dc->mmTOdtY(rect.bottom)};
}

// The entry of a library a report names. The name must be a bare file name:
// a report file is outside data, and a folder, "..", or a name the library
// search path would resolve could run code from anywhere. The loader hook
// gets the same checked name. Libraries stay loaded.
RQcItemDrawEntry libraryEntry(const std::string& library, const std::string& function)
{
    if (!qvr::lib::IsBareLibraryName(library.c_str()) || function.empty())
        return nullptr;
    void* module = g_loader != nullptr ? g_loader(library.c_str(), g_loaderParameter)
                                       : qvr::lib::LoadProgramLibrary(library.c_str());
    // The cast fixes the signature: the function found must take the arguments DrawDllItem passes
    // at its end, as nothing at run time compares them.
    return reinterpret_cast<RQcItemDrawEntry>(qvr::lib::FindLibraryFunction(module, function.c_str()));
}

}  // namespace

void CRQrcRPT::sSetLoadLibery(void* (*loader)(const char* name, unsigned long parameter), unsigned long parameter)
{
    // The hook is one global for the process, so it serves the reports of all callers; a null
    // loader brings back the platform's own loading. There is no lock, so it should be set before
    // other threads draw.
    g_loader = loader;
    g_loaderParameter = parameter;
}

int CRQrcRPT::DrawBarcodeItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part,
                              _RQRCRPT_PAGECTRL_* states)
{
    if (dc == nullptr || rect == nullptr || item == nullptr)
        return -1;
    const char16_t* value = nullptr;
    // Value source 2 takes the text GetDrawItemText returns for this report, part and page state;
    // other numbers, and a missing code, use the text stored in the item.
    if (rqrc::intOr(item, RQRC_ITEM_OLE_VALUE, 0) == 2)
        value = GetDrawItemText(item, report, part, states);
    else
        value = rqrc::textOf(item, RQRC_ITEM_VALUE);
    int fit = 0;
    // The image fit has no default here: an item without one fails with -1, which is why
    // ConvertBarcodeContents adds fit 0 to a converted item that lacks it.
    if (item->GetI(RQCDC_IMAGE_FIT, &fit) != 0)
        return -1;
    const char16_t* face = rqrc::textOf(item, RQRC_BARCODE_FACE);
    const RECT device = deviceRect(dc, rqrc::normalized(*rect));
    // Codes the item lacks fall back to the barcode defaults, and a missing value becomes an empty
    // text. Fit 2 is passed as 1 and other fits as 0.
    RQcDrawBarcodeW(fit == 2 ? 1 : 0, rqrc::intOr(item, RQCDC_HALIGN, RQRC_BARCODE_DEFAULT_HALIGN),
                    rqrc::intOr(item, RQCDC_VALIGN, RQRC_BARCODE_DEFAULT_VALIGN), dc->GetDc(), device.left,
                    device.top, device.right, device.bottom,
                    rqrc::intOr(item, RQRC_BARCODE_SYMBOLOGY, RQRC_BARCODE_DEFAULT_SYMBOLOGY),
                    rqrc::intOr(item, RQRC_BARCODE_RATIO, RQRC_BARCODE_DEFAULT_RATIO),
                    rqrc::intOr(item, RQRC_BARCODE_DIGITS, RQRC_BARCODE_DEFAULT_DIGITS),
                    value != nullptr ? value : u"",
                    rqrc::intOr(item, RQRC_BARCODE_ORIENTATION, RQRC_BARCODE_DEFAULT_ORIENTATION),
                    rqrc::intOr(item, RQRC_BARCODE_CHECK, RQRC_BARCODE_DEFAULT_CHECK),
                    face != nullptr ? face : RQRC_BARCODE_DEFAULT_FACE,
                    static_cast<COLORREF>(rqrc::intOr(item, RQRC_BARCODE_BAR_COLOR, RQRC_BARCODE_DEFAULT_BAR_COLOR)),
                    static_cast<COLORREF>(
                        rqrc::intOr(item, RQRC_BARCODE_DIGIT_COLOR, RQRC_BARCODE_DEFAULT_DIGIT_COLOR)),
                    static_cast<COLORREF>(rqrc::intOr(item, RQRC_BARCODE_BACK_COLOR, RQRC_BARCODE_DEFAULT_BACK_COLOR)),
                    rqrc::intOr(item, RQRC_BARCODE_NW7_START, RQRC_BARCODE_DEFAULT_NW7_START),
                    rqrc::intOr(item, RQRC_BARCODE_NW7_STOP, RQRC_BARCODE_DEFAULT_NW7_STOP));
    return 0;
}

int CRQrcRPT::DrawOleItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part,
                          _RQRCRPT_PAGECTRL_* states)
{
    if (dc == nullptr || rect == nullptr || item == nullptr)
        return -1;
    // An item without an object id fails, while an id that matches no object returns 0 below and
    // simply draws nothing.
    if (item->Search(RQRC_ITEM_OLE_ID) == nullptr)
        return -1;
    CRQrcOLE* ole =
        CRQrcOLE::SearchItem(m_container != nullptr ? m_container->GetOleContainer() : nullptr, item);
    if (ole == nullptr)
        return 0;
    const int valueFrom = rqrc::intOr(item, RQRC_ITEM_OLE_VALUE, 0);
    // Source 1 sends the stored text, 2 the text from GetDrawItemText, and others leave the
    // object's value alone. The result is ignored, so an object without a Value property is still
    // drawn.
    if (valueFrom == 1)
        ole->SetValue(rqrc::ansiOf(rqrc::textOf(item, RQRC_ITEM_VALUE)).c_str());
    else if (valueFrom == 2)
        ole->SetValue(rqrc::ansiOf(GetDrawItemText(item, report, part, states)).c_str());
    if ((rqrc::intOr(item, RQRC_ITEM_OLE_FLAGS, 0) & 1) != 0) {
        // One data object serves the embedded items of the report, so it is refilled for each item
        // that asks; an object that keeps it sees the ranges of the item filled last.
        CRQrcOLE_DATA* data = GetOleData();
        if (data != nullptr) {
            fillOleData(*data, report, part);
            ole->SetQvrOleData(data);
        }
    }
    const RECT r = rqrc::normalized(*rect);
    ole->Draw(dc, &r);
    return 0;
}

void CRQrcRPT::fillOleData(CRQrcOLE_DATA& data, int report, int part)
{
    // Ranges end one past their last record: a key group's last record is
    // inside it.
    const RQRCRPT_SUBATTR* sub = GetSub(report, part);
    _RQRCRPT_DBINFO_* source = sub != nullptr ? sub->data : nullptr;
    const int* c = m_pageCounters;
    // A part without a source of its own falls back to the one found for m_editData, in edit mode
    // 1, with three equal ranges from 0 to its record count and current record 0.
    if (source == nullptr) {
        source = SearchDbInfo(m_editData);
        data.Reset(source, 1);
        const int count = GetRecordCount(source);
        for (int i = 0; i < 3; ++i)
            data.AddRange(0, count, 0);
        return;
    }
    data.Reset(source, 0);
    if (part > 0) {
        // Three ranges in a fixed order: all records, the group, the sub-group. The first end is a
        // count and so already one past; the others are last records and need the + 1: a group
        // from record 4 to 6 becomes the range 4 to 7, three records.
        data.AddRange(0, c[kPartCount], c[kPartRecord]);
        data.AddRange(c[kPartGroupFirst], c[kPartGroupLast] + 1, c[kPartRecord]);
        data.AddRange(c[kPartSubFirst], c[kPartSubLast] + 1, c[kPartRecord]);
    } else {
        data.AddRange(0, c[kMainCount], c[kMainRecord]);
        data.AddRange(c[kMainGroupFirst], c[kMainGroupLast] + 1, c[kMainRecord]);
        // There is no sub-group here, so the group range is added twice; readers find three ranges
        // at the same indexes as in the other branch.
        data.AddRange(c[kMainGroupFirst], c[kMainGroupLast] + 1, c[kMainRecord]);
    }
}

int CRQrcRPT::DrawDllItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states)
{
    if (dc == nullptr || rect == nullptr || item == nullptr)
        return -1;
    const int alignAlong = rqrc::intOr(item, RQCDC_HALIGN, 1);
    // Without a vertical alignment the function is asked to centre.
    const int alignAcross = rqrc::intOr(item, RQCDC_VALIGN, 4);
    const int value = rqrc::intOr(item, RQRC_ITEM_DLL_INT, 0);
    const char16_t* valueText = rqrc::textOf(item, RQRC_ITEM_DLL_TEXT);
    const char16_t* library = rqrc::textOf(item, RQRC_ITEM_DLL_LIBRARY);
    const char16_t* function = rqrc::textOf(item, RQRC_ITEM_DLL_FUNCTION);
    if (library == nullptr || library[0] == 0 || function == nullptr || function[0] == 0)
        return 0;
    const char16_t* text = GetDrawItemText(item, report, part, states);
    const RECT device = deviceRect(dc, *rect);

    RQcItemDrawEntry entry = nullptr;
    // The search goes from built-in functions to the graph replacement to the named library. A
    // large-character function that is not built in leaves entry null and falls through to loading
    // the library by name.
    if (qvr::u16icmp(library, kLargeCharLibrary) == 0)
        entry = RQcBuiltInItemEntry(function);
    if (entry == nullptr && qvr::u16icmp(library, kGraphItemLibrary) == 0 &&
        qvr::u16cmp(function, kGraphItemFunction) == 0)
        entry = libraryEntry(kGraphLibrary, kGraphFunction);
    if (entry == nullptr)
        entry = libraryEntry(rqrc::ansiOf(library), rqrc::ansiOf(function));
    if (entry == nullptr)
        return 0;
    entry(dc->GetDc(), 1, device.left, device.top, device.right, device.bottom, alignAlong, alignAcross, value,
          valueText, text);
    return 0;
}
