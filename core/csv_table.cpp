#include "core/csv_table.h"

#include <new>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "core/text_stream.h"

CRQcTBL::CRQcTBL() {
    SetElementSize(static_cast<int>(sizeof(CRQcSTR*)));
    SetFreeFunction(&CRQcTBL::sFreeRow);
}

int CRQcTBL::sFreeRow(void* element) {
    if (!element) return 0;
    CRQcSTR*& row = *static_cast<CRQcSTR**>(element);
    delete row;
    row = nullptr;
    return 0;
}

int CRQcTBL::OnCopyData(void* dst, const void* src) {
    if (!dst || !src) return -1;
    if (OnFreeData(dst) != 0) return -1;
    const CRQcSTR* from = *static_cast<CRQcSTR* const*>(src);
    if (!from) return 0;
    CRQcSTR* copy = new (std::nothrow) CRQcSTR;
    if (!copy || copy->Assign(*from) != 0) {
        delete copy;
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"CSV table: out of memory");
        return -1;
    }
    *static_cast<CRQcSTR**>(dst) = copy;
    return 0;
}

CRQcSTR* CRQcTBL::Row(int i) const {
    void* e = Get(i);
    return e ? *static_cast<CRQcSTR**>(e) : nullptr;
}

const CRQcSTR* CRQcTBL::GetRow(int i) const { return Row(i); }

void CRQcTBL::Clear() {
    Init(0);
    m_columns = 0;
}

int CRQcTBL::Load(const char* path) {
    Clear();
    CRQcFP fp;
    if (fp.OpenFile(path, CRQcFP::kReadAnsi) != 0) return 0;
    CRQcSTR record;
    int r;
    while ((r = fp.GetCSV(record)) == 0) {
        CRQcSTR* row = new (std::nothrow) CRQcSTR;
        if (!row || row->Assign(record) != 0) {
            delete row;
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CSV table: out of memory");
            return 0;
        }
        void* e = Add();
        if (!e) {
            delete row;
            return 0;
        }
        *static_cast<CRQcSTR**>(e) = row;
    }
    return r == 1 ? 1 : 0;
}

int CRQcTBL::SearchColumn(const char16_t* name) const {
    if (!name || !*name) return -1;
    const CRQcSTR* header = Row(0);
    return header ? header->Search(name) : -1;
}

int CRQcTBL::SearchRow(int column, const char16_t* text) const {
    if (!text || !*text || column < 0) return -1;
    for (int i = 1; i < GetCount(); ++i) {
        const CRQcSTR* row = Row(i);
        const char16_t* cell = row ? row->Get(column) : nullptr;
        if (cell && rqcscmp(cell, text) == 0) return i;
    }
    return -1;
}

const char16_t* CRQcTBL::GetText(int column, int row) const {
    const CRQcSTR* r = Row(row);
    const char16_t* cell = r ? r->Get(column) : nullptr;
    return cell ? cell : u"";
}

int CRQcTBL::Create(int columns) {
    Clear();
    if (columns <= 0) return 0;
    m_columns = columns;
    return 1;
}

int CRQcTBL::AddRow() {
    CRQcSTR* row = new (std::nothrow) CRQcSTR;
    if (!row || (m_columns > 0 && row->SetCountMax(m_columns, 1) != 0)) {
        delete row;
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"CSV table: out of memory");
        return 0;
    }
    void* e = Add();
    if (!e) {
        delete row;
        return 0;
    }
    *static_cast<CRQcSTR**>(e) = row;
    return 1;
}

int CRQcTBL::SetText(int column, int row, const char16_t* text) {
    if (column < 0 || column >= m_columns) return 0;
    CRQcSTR* r = Row(row);
    if (!r) return 0;
    return r->Set(column, text) == 0 ? 1 : 0;
}
