// The data object of embedded objects: records of one data source over
// record ranges.
#include "engine/ole_data.h"

#include <new>

#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/text/u16string.h"

using qvr::DispatchMember;
using qvr::Variant;
using qvr::VarType;

const qvr::Guid IID_IRQrcOLE_DATA = {0x5B48971B, 0x8B76, 0x11D4, {0xA8, 0x79, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};

namespace {

// Call reads its arguments by position and type without further tests, so the argument counts and
// types declared here must stay in step with it.
const DispatchMember kMembers[] = {
    {CRQrcOLE_DATA::kName, u"Name", DispatchMember::kReadOnly, VarType::Str},
    {CRQrcOLE_DATA::kFieldCount, u"FieldCount", DispatchMember::kReadOnly, VarType::I4},
    {CRQrcOLE_DATA::kRecordCount, u"RecordCount", DispatchMember::kReadOnly, VarType::I4},
    {CRQrcOLE_DATA::kCurrentRecord, u"CurrentRecord", DispatchMember::kReadOnly, VarType::I4},
    {CRQrcOLE_DATA::kEditMode, u"EditMode", DispatchMember::kReadOnly, VarType::Bool},
    {CRQrcOLE_DATA::kRangeCount, u"RangeCount", DispatchMember::kReadOnly, VarType::I4},
    {CRQrcOLE_DATA::kSubjectRange, u"SubjectRange", DispatchMember::kGetPut, VarType::I4},
    {CRQrcOLE_DATA::kGet, u"Get", qvr::DISPATCH_METHOD, VarType::Str, 2, {VarType::I4, VarType::I4}},
    {CRQrcOLE_DATA::kGetFieldName, u"GetFieldName", qvr::DISPATCH_METHOD, VarType::Str, 1, {VarType::I4}},
    {CRQrcOLE_DATA::kSearchFieldName, u"SearchFieldName", qvr::DISPATCH_METHOD, VarType::I4, 1, {VarType::Str}},
};

std::u16string textOrEmpty(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

}  // namespace

qvr::DispatchPtr CRQrcOLE_DATA::Create()
{
    // The new object starts with one reference, which the pointer takes over instead of adding
    // another.
    return qvr::DispatchPtr::Adopt(new (std::nothrow) CRQrcOLE_DATA());
}

int CRQrcOLE_DATA::Reset(_RQRCRPT_DBINFO_* data, int editMode)
{
    m_data = data;
    m_editMode = editMode;
    m_ranges.clear();
    // Range 0 is selected before any range exists. Until AddRange is called GetRange finds
    // nothing, so the record count reads -1 and Get gives an empty text.
    m_selected = data != nullptr ? 0 : -1;
    return 0;
}

int CRQrcOLE_DATA::AddRange(int start, int end, int current)
{
    try {
        m_ranges.push_back(Range{start, end, current});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

const CRQrcOLE_DATA::Range* CRQrcOLE_DATA::GetRange(int i) const
{
    return i >= 0 && i < GetRangeCount() ? &m_ranges[static_cast<std::size_t>(i)] : nullptr;
}

void CRQrcOLE_DATA::SetSubjectRange(int n)
{
    const int last = GetRangeCount() - 1;
    // With three ranges, 7 selects range 2 and -4 selects range 0. With none, last is -1 and the
    // test below lifts the result to 0.
    m_selected = n > last ? last : n;
    if (m_selected < 0)
        m_selected = 0;
}

int CRQrcOLE_DATA::GetRecordCount() const
{
    const Range* r = GetRange(m_selected);
    // A range from 10 to 15 with current 12 holds 5 records, and its current record is 2, counted
    // from the start of the range.
    return r != nullptr ? r->end - r->start : -1;
}

int CRQrcOLE_DATA::GetCurrentRecord() const
{
    const Range* r = GetRange(m_selected);
    return r != nullptr ? r->current - r->start : -1;
}

std::u16string CRQrcOLE_DATA::Get(int field, int record) const
{
    const Range* r = GetRange(m_selected);
    // The sum is made in 64 bits so that a huge record number can't wrap past the end test; once
    // it is below end, the int addition in the call fits too. For a range from 10 to 15, record 4
    // reads record 14 and record 5 gives an empty text.
    if (r == nullptr || m_data == nullptr || record < 0 || static_cast<long long>(r->start) + record >= r->end)
        return std::u16string();
    return textOrEmpty(CRQrcRPT::Get(m_data, field, r->start + record));
}

std::span<const DispatchMember> CRQrcOLE_DATA::Members() const { return kMembers; }

void CRQrcOLE_DATA::Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args,
                         Variant& result)
{
    switch (member.dispid) {
    case kName:
        result = Variant::FromStr(m_data != nullptr ? textOrEmpty(rqrc::textOf(m_data->definition, RQRC_NAME))
                                                    : std::u16string());
        break;
    case kFieldCount: {
        const int count = m_data != nullptr ? CRQrcRPT::GetFieldCount(m_data) : -1;
        result = Variant::FromI4(count < 0 ? -1 : count);
        break;
    }
    case kRecordCount: result = Variant::FromI4(GetRecordCount()); break;
    case kCurrentRecord: result = Variant::FromI4(GetCurrentRecord()); break;
    case kEditMode: result = Variant::FromBool(m_editMode != 0); break;
    case kRangeCount: result = Variant::FromI4(GetRangeCount()); break;
    case kSubjectRange:
        // SubjectRange is the one member of the table that can be put; the put clamps through
        // SetSubjectRange and leaves result as it was.
        if (kind == qvr::DISPATCH_PROPERTYPUT)
            SetSubjectRange(args[0].I4());
        else
            result = Variant::FromI4(m_selected);
        break;
    case kGet: result = Variant::FromStr(Get(args[0].I4(), args[1].I4())); break;
    case kGetFieldName:
        result = Variant::FromStr(m_data != nullptr ? textOrEmpty(CRQrcRPT::GetFieldName(m_data, args[0].I4()))
                                                    : std::u16string());
        break;
    case kSearchFieldName: {
        const std::u16string& name = args[0].Str();
        // An empty name is not looked up and answers -1.
        const int n = m_data != nullptr && !name.empty() ? CRQrcRPT::GetFieldNo(m_data, name.c_str()) : -1;
        result = Variant::FromI4(n);
        break;
    }
    default: break;
    }
}

// ----- the report's data object

CRQrcRPT::OleDataSlot::~OleDataSlot()
{
    if (object != nullptr) {
        // An embedded object may still hold a reference, so the source is detached before the
        // report lets go: a later read then gets empty texts and a record count of -1 instead of
        // reaching records that are gone.
        object->Reset(nullptr, 0);
        object->Release();
    }
}

void CRQrcRPT::detachOleData()
{
    // Cuts the link to the source but keeps the object for the next fill by fillOleData.
    if (m_oleData.object != nullptr)
        m_oleData.object->Reset(nullptr, 0);
}

CRQrcOLE_DATA* CRQrcRPT::GetOleData()
{
    // Created on first use and then kept; Detach hands the creation reference to the slot, whose
    // destructor releases it. Callers borrow the pointer.
    if (m_oleData.object == nullptr)
        m_oleData.object = static_cast<CRQrcOLE_DATA*>(CRQrcOLE_DATA::Create().Detach());
    return m_oleData.object;
}
