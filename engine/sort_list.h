// The sort list file and the columns of the sort table.
//
// A sort list file is CSV text (the system code page, or UTF-16 by its
// byte-order mark; ',' separates, '"' quotes) whose first record holds
// column titles; every further record names one destination for the pages
// of one sort value. Columns are found by their titles, compared exactly;
// their order is free, other columns are ignored, a missing column leaves
// its field empty. "キー" and "方法" must be there and one record must follow
// the titles, else the file is refused.
//
// The sort table (CRQrcRPT::GetSortInfo) has the 23 columns below; row 0
// holds their titles, each further row one run of pages with the fields of
// the record that matched its sort value.
#pragma once

#include "core/csv_table.h"

// Columns of the sort table.
enum RQrcSortColumn : int {
    kSortKey = 0,        // the key of the record that matched ("*" for the default record)
    kSortMethod,         // "PRN", "FAX" or "NON", any case
    kSortPrinter,        // PRN: printer name, empty = the default printer
    kSortFaxName,        // FAX: recipient name
    kSortFaxArea,        // FAX: recipient area code
    kSortFaxNumber,      // FAX: recipient number
    kSortFaxCompany,     // FAX: recipient company
    kSortFaxDepartment,  // FAX: recipient department
    kSortFaxDate,        // FAX: send date
    kSortFaxTime,        // FAX: send time
    kSortFaxCover,       // FAX: cover sheet, "なし" for none
    kSortFaxMemo,        // FAX: memo
    kSortTArea,          // FAX: "T" area code
    kSortTNumber,        // FAX: "T" number
    kSortFirstPage,      // first page of the run, from 1, decimal
    kSortLastPage,       // last page of the run
    kSortValue,          // the run's sort value (no title)
    kSortPaper,          // paper name or "#" and the paper id
    kSortOrientation,    // "縦" or "横"
    kSortTray,           // bin name or "#" and the bin id
    kSortZoom,           // "拡大/縮小", "拡大", "縮小" or "なし"
    kSortResult,         // the run's result mark: "○", "×" or empty
    kSortError,          // the run's error text
    kSortColumns = 23,
};

// The titles of the sort table's columns (column 16 has none: "").
extern const char16_t* const kRqrcSortTitles[kSortColumns];

// True for the table columns a sort list file fills (0 .. 13, 17 .. 20).
constexpr bool RQrcSortFromFile(int column)
{
    return (column >= kSortKey && column <= kSortTNumber) || (column >= kSortPaper && column <= kSortZoom);
}

// A sort list file read and checked, with its columns found.
class RQrcSortList {
public:
    RQrcSortList();

    // Reads the file (code-page path). 1 when it opens, holds the titles
    // and at least one record and has the columns "キー" and "方法"; 0
    // otherwise, the list then empty.
    int Load(const char* path);

    // The records after the titles.
    int GetRecordCount() const;
    // The file column of a table column; -1 when the file has no column of
    // its title or the table column does not come from the file.
    int FileColumn(int column) const;
    // The first record whose key is "*", or -1.
    int DefaultRecord() const { return m_default; }
    // The record a sort value uses: the first record whose key equals it
    // (a non-empty value), else the default record; -1 when there is none.
    int Match(const char16_t* value) const;
    // The record's text for a table column ("" for a short record); NULL
    // when the file has no such column. Records count from 1.
    const char16_t* Cell(int record, int column) const;

private:
    void Reset();

    CRQcTBL m_file;
    int m_columns[kSortColumns];
    int m_default = -1;
};
