// CRQcDB: opening CSV text, the record index, field names and moving
// between records. The database kinds reach their holders through
// RQcDbHolder (core/data_source_db.cpp opens them); Save is in
// core/work_file.cpp.
#include "core/data_source.h"

#include <cstdint>
#include <cstring>

#include "platform/text/u16format.h"

CRQcDB::CRQcDB() = default;

CRQcDB::~CRQcDB() { Close(); }

void CRQcDB::clearValues() {
    m_values.Init(0);
    m_types.Init(0);
}

int CRQcDB::Close() {
    m_kind = kClosed;
    m_current = -2;
    m_count = -1;
    m_names.Init(0);
    m_offsets.Init(1);
    clearValues();
    m_fp.Close();
    m_fpb.Close();
    if (m_holder) {
        m_holder->Close();
        m_holder.reset();
    }
    m_streamRecord = -1;
    return 0;
}

int CRQcDB::OpenCsv(const char* path, void*) {
    Close();
    int r = m_fp.OpenFile(path, CRQcFP::kReadAnsi);
    if (r != 0) {
        Close();
        return r;
    }
    m_fp.SetSkipEofMark(m_skipEofMark);
    m_kind = kCsv;
    SetFields();
    if (_OpenCsv() != 0) {
        Close();
        return -1;
    }
    return 0;
}

int CRQcDB::OpenCsvFpi(CRQcFPI& fpi, int entry, void*) {
    Close();
    if (!RQcFpiReadEntry(fpi, entry, m_fpb) || m_fpb.Seek(0) < 0) {
        Close();
        return -1;
    }
    return openCsvStream();
}

int CRQcDB::OpenCsvBytes(const void* data, int length) {
    Close();
    if ((!data && length != 0) || length < 0) return -1;
    if ((length > 0 && m_fpb.Write(data, length) != 1) || m_fpb.Seek(0) < 0) {
        Close();
        return -1;
    }
    return openCsvStream();
}

// The byte stream holds the CSV text at position 0.
int CRQcDB::openCsvStream() {
    int r = m_fp.AttachFpb(&m_fpb, CRQcFP::kReadAnsi);
    if (r != 0) {
        Close();
        return r;
    }
    m_kind = kCsv;
    SetFields();
    if (_OpenCsv() != 0) {
        Close();
        return -1;
    }
    return 0;
}

int CRQcDB::_OpenCsv() {
    m_count = -1;
    m_offsets.Init(1);
    clearValues();
    m_current = -2;
    m_streamRecord = -1;
    if (m_kind != kCsv) return -1;
    if (indexRecords() != 0) {
        m_offsets.Init(1);
        return -1;
    }
    m_count = m_offsets.GetCount();
    return 0;
}

int CRQcDB::indexRecords() {
    for (;;) {
        // Runs of plain records at once, the others one by one.
        int starts[512];
        const int n = m_fp.SkipCSVRecords(starts, static_cast<int>(sizeof starts / sizeof starts[0]));
        for (int i = 0; i < n; ++i) {
            void* slot = m_offsets.Add();
            if (!slot) return -1;
            const std::int32_t value = starts[i];
            std::memcpy(slot, &value, sizeof value);
        }
        if (n > 0) continue;
        int position = m_fp.Tell();
        // A position the index cannot hold (text beyond 2 GB) must not
        // silently shorten the source.
        if (position < 0) return -1;
        const int r = m_fp.SkipCSV();
        if (r == 1) return 0;
        if (r != 0) return -1;
        void* slot = m_offsets.Add();
        if (!slot) return -1;
        std::int32_t value = position;
        std::memcpy(slot, &value, sizeof value);
    }
}

int CRQcDB::SetFields() {
    m_names.Init(0);
    int count = 0;
    if (m_fieldFlag == 1) {
        switch (m_kind) {
        case kCsv:
            return m_fp.GetCSV(m_names) == 0 ? 0 : -1;
        case kAdo:
        case kOracle:
            if (!m_holder || m_holder->GetFields(&m_names) < 0) {
                m_names.Init(0);
                return -1;
            }
            return 0;
        default:
            return -1;
        }
    }
    switch (m_kind) {
    case kCsv: {
        int position = m_fp.Tell();
        if (position < 0) return -1;
        CRQcSTR first;
        int r = m_fp.GetCSV(first);
        if (m_fp.Seek(position) != 0 || r != 0) return -1;
        count = first.GetCount();
        break;
    }
    case kAdo:
    case kOracle:
        count = m_holder ? m_holder->GetFields(nullptr) : -1;
        if (count < 0) return -1;
        break;
    default:
        return -1;
    }
    char16_t name[32];
    for (int i = 1; i <= count; ++i) {
        qvr::u16snprintf(name, sizeof name / sizeof name[0], u"フィールド%d", i);
        if (m_names.Add(name) != 0) return -1;
    }
    return 0;
}

int CRQcDB::SetFieldName(int i, const char16_t* name) {
    if (i < 0) return -1;
    while (m_names.GetCount() < i + 1)
        if (m_names.Add(u"") != 0) return -1;
    return m_names.Set(i, name);
}

const char16_t* CRQcDB::GetFieldName(int i) const {
    if (m_kind == kClosed) return nullptr;
    return m_names.Get(i);
}

int CRQcDB::SearchField(int start, const char16_t* name) const { return m_names.Search(start, name); }

int CRQcDB::GetRecordCount() const { return m_kind == kClosed ? 0 : m_count; }

int CRQcDB::Move(int i) {
    if (i < 0 || i >= m_count) return -1;
    if (i == m_current) return 0;
    clearValues();
    // Until the record is read no record is current, so that a failure
    // never leaves an earlier record's number with empty values.
    m_current = -2;
    switch (m_kind) {
    case kCsv: {
        if (m_offsets.GetCount() < i + 1) return 1;
        if (m_streamRecord != i) {
            std::int32_t offset;
            std::memcpy(&offset, m_offsets.Get(i), sizeof offset);
            m_streamRecord = -1;
            if (m_fp.Seek(offset) != 0) return -1;
        }
        m_streamRecord = -1;
        if (m_fp.GetCSV(m_values) != 0) {
            clearValues();
            return -1;
        }
        m_streamRecord = i + 1;
        break;
    }
    case kAdo:
    case kOracle:
        if (!m_holder || m_holder->Move(i) != 0 || m_holder->GetValues(&m_values, &m_types) != 0) {
            clearValues();
            return -1;
        }
        break;
    default:
        m_count = 0;
        return 1;
    }
    m_current = i;
    return 0;
}

const char16_t* CRQcDB::GetValueText(int i) const {
    if ((m_kind != kCsv && m_kind != kAdo && m_kind != kOracle) || m_current < 0) return nullptr;
    return m_values.Get(i);
}

int CRQcDB::GetValuesText(CRQcSTR& out) const {
    if (m_kind != kCsv && m_kind != kAdo && m_kind != kOracle) return 0;
    if (m_current < 0)
        out.Init(0);  // no record current: no values
    else
        out = m_values;
    return 0;
}

int CRQcDB::TakeValuesText(CRQcSTR& out) {
    if (m_kind != kCsv && m_kind != kAdo && m_kind != kOracle) return 0;
    if (m_current < 0) {
        out.Init(0);  // no record current: no values
        return 0;
    }
    // The list left behind holds an older row: with no record current it
    // is never shown, and the next Move empties it.
    out.Swap(m_values);
    m_current = -2;
    return 0;
}

int CRQcDB::GetValueBinary(int i, void** block, int* length) {
    if ((m_kind != kAdo && m_kind != kOracle) || !m_holder || m_current < 0) return -1;
    return m_holder->GetValueBinary(i, block, length);
}

int CRQcDB::OpenHolder(int kind, std::unique_ptr<RQcDbHolder> holder) {
    Close();
    if (!holder || (kind != kAdo && kind != kOracle)) {
        if (holder) holder->Close();
        return -1;
    }
    m_holder = std::move(holder);
    m_kind = kind;
    SetFields();
    m_count = m_holder->GetRecordCount();
    return 0;
}
