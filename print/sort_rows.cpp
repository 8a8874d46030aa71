/*
 * Reads the text cells of one sort-table row into page numbers, a method, a job name and print
 * settings, and writes the row's outcome back into the same table. Nothing is kept between calls
 * except the capabilities in the printer cache, so a changed cell counts at the next call. A FAX
 * row must have its destination accepted before its job is started, since the printer name comes
 * from that step. The list texts use the same page and method parsing as the runner.
 */
#include "print/sort_rows.h"

#include <cmath>

#include "core/string_functions.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "print/fax_dialog.h"

namespace {

const char16_t* cell(const CRQcTBL& table, int column, int row) { return table.GetText(column, row); }

bool empty(const char16_t* text) { return text == nullptr || text[0] == 0; }

// A NULL cell becomes an empty string.
std::string ansi(const char16_t* text) { return qvr::systemCodePage().encode(text != nullptr ? text : u""); }

// A page number of the table: a positive decimal number, else 0.
int pageNumber(const char16_t* text)
{
    const double v = rqatoi(text);
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined. A value of 12 gives 12; 0, -3 and 2.5 give 0.
    return v >= 1 && v <= 0x7FFFFFFF && v == std::floor(v) ? static_cast<int>(v) : 0;
}

std::u16string number(int n) { return qvr::utf8ToUtf16(std::to_string(n)); }

// Wraps the member call in a plain function, the form a Loader pointer needs.
int defaultLoader(CRQrcDEVCAPS* caps, const char* printer) { return caps->Load(printer, nullptr, nullptr); }

}  // namespace

const char16_t* RQrdSortSummary(int result, int count)
{
    // The result outranks the count: -1 after three printed rows still reports the error.
    if (result == 1)
        return u"ユーザによりキャンセルされました。";
    if (result != 0)
        return u"仕分印刷中にエラーが発生しました。";
    if (count == 0)
        return u"印刷するページがありませんでした。";
    return u"仕分印刷が正常に終了しました。";
}

RQrdSortMethod RQrdSortMethodOf(const char16_t* method)
{
    // NULL is unknown rather than none: the runner fails an unknown row but skips a "NON" row.
    if (method == nullptr)
        return RQrdSortMethod::kUnknown;
    if (qvr::u16icmp(method, u"NON") == 0)
        return RQrdSortMethod::kNone;
    if (qvr::u16icmp(method, u"PRN") == 0)
        return RQrdSortMethod::kPrint;
    if (qvr::u16icmp(method, u"FAX") == 0)
        return RQrdSortMethod::kFax;
    return RQrdSortMethod::kUnknown;
}

int RQrdSortRowPages(const CRQcTBL& table, int row, int* first, int* last)
{
    const int f = pageNumber(cell(table, kSortFirstPage, row));
    const int l = pageNumber(cell(table, kSortLastPage, row));
    // Both numbers are handed out even when the pair is refused, which the row list relies on:
    // pages 5 and 3 return 0 but still set 5 and 3.
    if (first != nullptr)
        *first = f;
    if (last != nullptr)
        *last = l;
    return f > 0 && l > 0 && l >= f ? 1 : 0;
}

std::string RQrdSortJobName(const std::string& title, int first, int last)
{
    if (first == last)
        return title + " [" + std::to_string(first) + "]";
    return title + " [" + std::to_string(first) + "-" + std::to_string(last) + "]";
}

RQrcPrintSettings RQrdSortRowSettings(const CRQcTBL& table, int row)
{
    RQrcPrintSettings s;
    s.paper = ansi(cell(table, kSortPaper, row));
    s.tray = ansi(cell(table, kSortTray, row));
    const std::u16string orientation = cell(table, kSortOrientation, row);
    s.orientation = orientation == u"縦" ? 1 : orientation == u"横" ? 2 : 0;
    const std::u16string zoom = cell(table, kSortZoom, row);
    // Whole texts are compared, so "拡大/縮小" does not match "拡大" and gives 1 and 1. An empty or
    // unknown text gives reduce 1, enlarge 0.
    s.reduce = zoom == u"拡大" || zoom == u"なし" ? 0 : 1;
    s.enlarge = zoom == u"拡大/縮小" || zoom == u"拡大" ? 1 : 0;
    return s;
}

int RQrdSortRowSettings(const CRQcTBL& table, int row, CRQrcCMD* settings)
{
    if (settings == nullptr)
        return -1;
    const RQrcPrintSettings s = RQrdSortRowSettings(table, row);
    return settings->SetPrinterInfo(&s);
}

void RQrdSortMark(CRQcTBL& table, int row, const char16_t* mark, const char16_t* error)
{
    // Both cells are written each time, so marking a row done also clears the error of an earlier
    // run.
    table.SetText(kSortResult, row, mark);
    table.SetText(kSortError, row, error);
}

int RQrdSortFaxRow(CRQrdFAX& fax, CRQcTBL& table, int row, std::string* printer)
{
    const std::string name = fax.GetPrinterName();
    auto text = [&](int column) { return ansi(cell(table, column, row)); };
    // An empty printer name short-circuits the test, so the control gets no destination. The
    // temporary strings live until the whole expression ends, which covers the call.
    const int accepted =
        !name.empty() &&
        fax.SetDestination(text(kSortFaxName).c_str(), text(kSortFaxArea).c_str(), text(kSortFaxNumber).c_str(),
                           text(kSortFaxCompany).c_str(), text(kSortFaxDepartment).c_str(),
                           text(kSortFaxDate).c_str(), text(kSortFaxTime).c_str(), text(kSortFaxCover).c_str(),
                           text(kSortFaxMemo).c_str(), text(kSortTArea).c_str(), text(kSortTNumber).c_str()) == 1;
    if (!accepted) {
        // The control's reason follows the row's text.
        RQrdSortFail(table, row, (std::u16string(kRqrdSortErrFax) + fax.FailureText()).c_str());
        // Ended here because the runner returns at once on 0; an accepted row is ended by the
        // runner after its job.
        fax.EndRow();
        return 0;
    }
    if (printer != nullptr)
        *printer = name;
    return 1;
}

// The order must match the pushes in RQrdSortListTexts: pages, key, two for the method, then 13
// cells.
const RQrdSortListColumn kRqrdSortListColumns[17] = {
    {u"ﾍﾟｰｼﾞ", 64}, {u"ｷｰ", 96},       {u"種別", 48},     {u"出力先", 96}, {u"結果", 48},   {u"ｴﾗｰ", 96},
    {u"会社", 96},   {u"所属", 96},     {u"氏名", 96},     {u"送信日付", 96}, {u"送信日時", 96}, {u"送付状", 96},
    {u"ﾒﾓ", 96},     {u"用紙", 96},     {u"方向", 96},     {u"ﾄﾚｲ", 96},     {u"拡大/縮小", 96},
};

std::vector<std::u16string> RQrdSortListTexts(const CRQcTBL& table, int row)
{
    auto shown = [](const char16_t* text) { return empty(text) ? std::u16string(u"-") : std::u16string(text); };
    std::vector<std::u16string> out;
    int first = 0, last = 0;
    RQrdSortRowPages(table, row, &first, &last);
    // Pages 3 and 3 show "3", 3 and 7 show "3-7"; a refused pair is shown as well.
    out.push_back(first == last ? number(first) : number(first) + u"-" + number(last));
    out.push_back(shown(cell(table, kSortValue, row)));
    const RQrdSortMethod method = RQrdSortMethodOf(cell(table, kSortMethod, row));
    if (method == RQrdSortMethod::kPrint) {
        out.push_back(u"印刷");
        out.push_back(cell(table, kSortPrinter, row));
    } else if (method == RQrdSortMethod::kFax) {
        out.push_back(u"FAX");
        out.push_back(std::u16string(cell(table, kSortFaxArea, row)) + cell(table, kSortFaxNumber, row));
    } else {
        out.push_back(u"-");
        out.push_back(u"-");
    }
    for (int column : {kSortResult, kSortError, kSortFaxCompany, kSortFaxDepartment, kSortFaxName, kSortFaxDate,
                       kSortFaxTime, kSortFaxCover, kSortFaxMemo, kSortPaper, kSortOrientation, kSortTray, kSortZoom})
        out.push_back(shown(cell(table, column, row)));
    return out;
}

RQrdSortPrinterCache::RQrdSortPrinterCache(Loader loader) : m_loader(loader != nullptr ? loader : defaultLoader) {}

CRQrcDEVCAPS* RQrdSortPrinterCache::Get(const std::string& printer)
{
    auto it = m_caps.find(printer);
    if (it == m_caps.end()) {
        auto caps = std::make_unique<CRQrcDEVCAPS>();
        if (m_loader(caps.get(), printer.c_str()) != 0)
            caps.reset();
        // A failed load is stored as a null entry, so the printer is not tried again. The cache
        // owns the object, and later insertions do not move it.
        it = m_caps.emplace(printer, std::move(caps)).first;
    }
    return it->second.get();
}
