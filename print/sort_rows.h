// The rows of a sort-print run: what the runner reads from a row of the
// sort table (engine/sort_list.h) and writes back into it, the texts of
// its marks and errors, the overall messages of a run, the row list of the
// sort-print dialogs, and the printer capabilities a run reads once per
// printer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/csv_table.h"
#include "engine/command.h"
#include "engine/sort_list.h"
#include "print/devcaps.h"

class CRQrdFAX;

// Result marks (column 21).
inline constexpr const char16_t* kRqrdSortDone = u"○";
inline constexpr const char16_t* kRqrdSortFailed = u"×";
// Row errors (column 22).
inline constexpr const char16_t* kRqrdSortErrPages = u"原因不明";
inline constexpr const char16_t* kRqrdSortErrMethod = u"不明な種別が指定されています。";
inline constexpr const char16_t* kRqrdSortErrFax = u"まいとーくFAXへの接続に失敗しました。";
inline constexpr const char16_t* kRqrdSortErrDevice = u"出力デバイスの準備中にエラーが発生しました。";
inline constexpr const char16_t* kRqrdSortErrCancel = u"ユーザによりキャンセルされました。";

// The messages of the dialogs.
inline constexpr int kRqrdSortMsgNoTable = 11058;
inline constexpr int kRqrdSortMsgNoFile = 11061;
inline constexpr const char16_t* kRqrdSortNoPages = u"印刷するページがありません。";
inline constexpr const char16_t* kRqrdSortNoSelection = u"印刷するページが選択されていません。";
// The result dialog's message before a run says otherwise.
inline constexpr const char16_t* kRqrdSortResultOk = u"正常に終了しました。";

// The overall message of a run for the result dialog: result 1 (cancel),
// another non-zero result, no row output, or success.
const char16_t* RQrdSortSummary(int result, int count);

// The method of a row, compared without regard to case.
enum class RQrdSortMethod { kNone, kPrint, kFax, kUnknown };
RQrdSortMethod RQrdSortMethodOf(const char16_t* method);

// Pages of a row: 1 with first and last (columns 14 and 15) when both are
// positive and first <= last, else 0 (the row fails with kRqrdSortErrPages).
int RQrdSortRowPages(const CRQcTBL& table, int row, int* first, int* last);
// The spooler job name of a row: "title [first]" or "title [first-last]".
std::string RQrdSortJobName(const std::string& title, int first, int last);
// The print settings of a row, whatever the run's settings say: paper and
// tray as the row names them (empty: the report's paper, the printer's
// tray), orientation "縦" 1 / "横" 2 / else 0, zoom "拡大/縮小" reduce and
// enlarge, "拡大" enlarge only, "なし" neither, else reduce only; offsets 0.
RQrcPrintSettings RQrdSortRowSettings(const CRQcTBL& table, int row);
// The same written into a fresh settings object (paper, tray, orientation,
// reduce, enlarge, offsets).
int RQrdSortRowSettings(const CRQcTBL& table, int row, CRQrcCMD* settings);

// Marks a row: result and error text (NULL empties them).
void RQrdSortMark(CRQcTBL& table, int row, const char16_t* mark, const char16_t* error);
inline void RQrdSortFail(CRQcTBL& table, int row, const char16_t* error) { RQrdSortMark(table, row, kRqrdSortFailed, error); }

// A FAX row up to its printer: the dialog's printer name and the row's
// destination (columns 3 to 13). 1 with *printer set; 0 when the printer
// name is empty or the control refuses the destination: the row is then
// marked failed with kRqrdSortErrFax and the row is ended at the control.
// Deliberate departure: an empty printer name fails the row instead of
// sending the FAX pages to the default printer.
int RQrdSortFaxRow(CRQrdFAX& fax, CRQcTBL& table, int row, std::string* printer);

// The 17 columns of the row lists of the sort-print dialogs.
struct RQrdSortListColumn {
    const char16_t* title;
    int width;  // pixels
};
extern const RQrdSortListColumn kRqrdSortListColumns[17];
// The texts of one table row in those columns.
std::vector<std::u16string> RQrdSortListTexts(const CRQcTBL& table, int row);

// The paper and tray capabilities of each printer of a run, loaded at the
// first use of a printer name and kept for the run (a printer that cannot
// be read is remembered as such).
class RQrdSortPrinterCache {
public:
    // The loader: fills caps for the printer (code page); 0 or -1.
    using Loader = int (*)(CRQrcDEVCAPS* caps, const char* printer);
    explicit RQrdSortPrinterCache(Loader loader = nullptr);
    // The printer's capabilities, or NULL when they cannot be read. The
    // print job writes each page's zoom into them.
    CRQrcDEVCAPS* Get(const std::string& printer);

private:
    Loader m_loader;
    std::map<std::string, std::unique_ptr<CRQrcDEVCAPS>> m_caps;
};
