// CRQcTBL: a CSV file held as a table of text rows (the sort list uses it).
//
// Each element is a pointer to a heap CRQcSTR row, owned by the table.
// A table read by Load has its header in row 0. Results: 1 success,
// 0 failure, unless stated.
#pragma once

#include "core/string_list.h"
#include "core/var_array.h"

class CRQcTBL : public CRQcVAR {
public:
    CRQcTBL();
    ~CRQcTBL() override = default;
    CRQcTBL(const CRQcTBL&) = delete;
    CRQcTBL& operator=(const CRQcTBL&) = delete;

    // Copies a row (a deep copy, so that both tables own their rows).
    int OnCopyData(void* dst, const void* src) override;

    // Removes all rows; the column count becomes 0.
    void Clear();
    // Clear, then every record of the CSV file path (code-page text; the
    // encoding comes from its byte-order mark; default CSV settings) as one
    // row. 0 when the file cannot be opened or read, or a row cannot be
    // added. The column count stays 0.
    int Load(const char* path);
    // Index of the first header field equal to name; -1 for a NULL or
    // empty name or when none is.
    int SearchColumn(const char16_t* name) const;
    // First row from 1 on whose cell in column equals text; -1 for a NULL
    // or empty text or when none does. The header never matches.
    int SearchRow(int column, const char16_t* text) const;
    // The cell's text; "" for a cell out of range or a NULL cell.
    const char16_t* GetText(int column, int row) const;
    // An empty table of columns columns. The table is cleared first in
    // every case; 0 (an empty table without columns) for columns <= 0.
    int Create(int columns);
    // Appends a row of column-count NULL cells.
    int AddRow();
    // Replaces a cell when 0 <= column < column count and the row exists;
    // text may be NULL (a NULL cell).
    int SetText(int column, int row, const char16_t* text);

    int GetColumnCount() const { return m_columns; }
    // Row i, or NULL.
    const CRQcSTR* GetRow(int i) const;

private:
    static int sFreeRow(void* element);
    CRQcSTR* Row(int i) const;

    int m_columns = 0;
};
