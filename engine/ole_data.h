// CRQrcOLE_DATA: the data object an embedded object receives to read the
// report's records: one data source, an edit mode, and record ranges of
// which one is selected.
//
// A range is {start, end, current} in records of the data definition, end
// one past the range's last record: RecordCount is end - start and Get
// reads records start .. end - 1. (A deliberate departure from ranges that
// end on their last record, which made a group's count one short and let
// Get read the record behind the group.)
//
// The object is heap-allocated and reference-counted like every dispatch
// object: it deletes itself on its final release. It borrows the data
// source, which must outlive its use; Reset(NULL, 0) detaches it.
//
// Deliberate departure: texts are UTF-16 throughout rather than passing
// through the system code page, as with the report's other automation
// objects.
#pragma once

#include <vector>

#include "platform/automation/dispatch.h"

struct _RQRCRPT_DBINFO_;

// {5B48971B-8B76-11D4-A879-5A3C7D91E2B0}
extern const qvr::Guid IID_IRQrcOLE_DATA;

class CRQrcOLE_DATA final : public qvr::CCmdTarget {
public:
    enum : qvr::DISPID {
        kName = 1,
        kFieldCount,
        kRecordCount,
        kCurrentRecord,
        kEditMode,
        kRangeCount,
        kSubjectRange,
        kGet,
        kGetFieldName,
        kSearchFieldName,
    };
    struct Range {
        int start;
        int end;  // one past the last record
        int current;
    };

    // A new object with its creation reference.
    static qvr::DispatchPtr Create();

    // Sets the data and the edit mode, empties the ranges and selects range
    // 0 (-1 without data). 0.
    int Reset(_RQRCRPT_DBINFO_* data, int editMode);
    // Appends a range; 0, or -1 without memory.
    int AddRange(int start, int end, int current);

    _RQRCRPT_DBINFO_* GetData() const { return m_data; }
    int GetEditMode() const { return m_editMode; }
    int GetRangeCount() const { return static_cast<int>(m_ranges.size()); }
    const Range* GetRange(int i) const;
    int GetSubjectRange() const { return m_selected; }
    // Selects range n clamped to 0 .. count - 1 (0 when there is none).
    void SetSubjectRange(int n);
    // end - start / current - start of the selected range; -1 when it
    // does not exist.
    int GetRecordCount() const;
    int GetCurrentRecord() const;
    // The text of field of record start + record of the selected range;
    // empty unless that range and the data exist and 0 <= record and
    // start + record < end.
    std::u16string Get(int field, int record) const;

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQrcOLE_DATA; }
    void Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
              qvr::Variant& result) override;

private:
    CRQrcOLE_DATA() = default;
    ~CRQrcOLE_DATA() override = default;

    _RQRCRPT_DBINFO_* m_data = nullptr;
    int m_editMode = 0;
    std::vector<Range> m_ranges;
    int m_selected = -1;
};
