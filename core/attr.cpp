// Typed attribute sets (CRQcATTR) and lists of sets (CRQcATTRL).
//
// Every setter follows one protocol: code 0 is an error, a code the
// subclass refuses is ignored, an equal scalar or string value is left
// alone (no hook runs), otherwise the old value is released, the entry is
// marked changed and the new value stored in the same position, and the
// OnSetData hook gives the result.
//
// New values are always built before the old one is released, so a value
// may be set from a pointer into the value it replaces, from a nested
// object of the entry, or from the set itself.
#include "core/attr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/error_record.h"
#include "platform/text/u16string.h"

using Entry = _RQcATTR_INFO_;

namespace {

// The owned object or block of an entry, NULL for value types.
const void* ObjectOf(const Entry& e)
{
    switch (e.type) {
    case RQC_ATTR_S: return e.value.s;
    case RQC_ATTR_CV: return e.value.cv;
    case RQC_ATTR_CS: return e.value.cs;
    case RQC_ATTR_CA: return e.value.ca;
    case RQC_ATTR_CAL: return e.value.cal;
    case RQC_ATTR_M: return e.value.m.block;
    default: return nullptr;
    }
}

// Releases what a (detached) entry owns.
void FreeValue(const Entry& e)
{
    switch (e.type) {
    case RQC_ATTR_S: std::free(e.value.s); break;
    case RQC_ATTR_CV: delete e.value.cv; break;
    case RQC_ATTR_CS: delete e.value.cs; break;
    case RQC_ATTR_CA: delete e.value.ca; break;
    case RQC_ATTR_CAL: delete e.value.cal; break;
    case RQC_ATTR_M: std::free(e.value.m.block); break;
    default: break;
    }
}

bool SameString(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return qvr::u16cmp(a, b) == 0;
}

// An existing entry whose value may make a setter a no-op.
inline bool Comparable(const Entry* e, std::uint8_t type)
{
    return e != nullptr && (e->info & RQC_ATTR_INFO_EMPTY) == 0 && e->type == type;
}

// A new heap object holding a copy of src, or NULL (recorded).
template <class T>
T* CopyOf(const T& src, const char16_t* className)
{
    T* obj = new (std::nothrow) T;
    if (obj == nullptr) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, className);
        return nullptr;
    }
    if (obj->Assign(src) < 0) {
        delete obj;
        return nullptr;
    }
    return obj;
}

bool ListHolds(const CRQcATTRL& list, const void* target);

// Whether target is a set or list somewhere below set.
bool SetHolds(const CRQcATTR& set, const void* target)
{
    const int n = set.GetCount();
    for (int i = 0; i < n; ++i) {
        const Entry* e = set.GetEntry(i);
        if (e->type == RQC_ATTR_CA && e->value.ca != nullptr) {
            if (e->value.ca == target || SetHolds(*e->value.ca, target))
                return true;
        } else if (e->type == RQC_ATTR_CAL && e->value.cal != nullptr) {
            if (e->value.cal == target || ListHolds(*e->value.cal, target))
                return true;
        }
    }
    return false;
}

bool ListHolds(const CRQcATTRL& list, const void* target)
{
    const int n = list.GetCount();
    for (int i = 0; i < n; ++i) {
        const CRQcATTR* set = list.Get(i);
        if (set != nullptr && (set == target || SetHolds(*set, target)))
            return true;
    }
    return false;
}

// Common head of the getters: the entry of the given type, or NULL with the
// result in *result.
const Entry* Lookup(const CRQcATTR& set, int code, const void* out, std::uint8_t type, int* result)
{
    if (code == 0 || out == nullptr) {
        *result = -1;
        return nullptr;
    }
    const Entry* e = set.Search(code);
    if (e == nullptr) {
        *result = 1;
        return nullptr;
    }
    if (e->type != type) {
        *result = -1;
        return nullptr;
    }
    *result = 0;
    return e;
}

Entry Held(std::uint8_t type)
{
    Entry e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// CRQcATTR

CRQcATTR::CRQcATTR()
{
    SetElementSize(static_cast<int>(sizeof(Entry)));
}

CRQcATTR::~CRQcATTR()
{
    // Our own hooks must free the values: the base destructor only sees
    // the base hooks.
    Init(1);
}

int CRQcATTR::OnFreeData(void* element)
{
    if (element == nullptr)
        return -1;
    Entry* e = static_cast<Entry*>(element);
    if (e->code == 0)
        return 0;
    Entry held;
    std::memcpy(&held, e, sizeof held);
    const int r = CRQcVAR::OnFreeData(element);  // free callback, then zeroed
    FreeValue(held);
    return r;
}

int CRQcATTR::OnCopyData(void* dst, const void* src)
{
    if (dst == nullptr || src == nullptr)
        return -1;
    Entry copy;
    std::memcpy(&copy, src, sizeof copy);
    copy.info = 0;
    bool ok = true;
    switch (copy.type) {
    case RQC_ATTR_S:
        if (copy.value.s != nullptr) {
            copy.value.s = qvr::u16dup(copy.value.s);
            if (copy.value.s == nullptr) {
                RQC_SET_ERROR(RQC_ERR_GENERAL, u"WCSDUP");
                ok = false;
            }
        }
        break;
    case RQC_ATTR_CV:
        if (copy.value.cv != nullptr) {
            copy.value.cv = CopyOf(*copy.value.cv, u"CRQcVAR");
            ok = copy.value.cv != nullptr;
        }
        break;
    case RQC_ATTR_CS:
        if (copy.value.cs != nullptr) {
            copy.value.cs = CopyOf(*copy.value.cs, u"CRQcSTR");
            ok = copy.value.cs != nullptr;
        }
        break;
    case RQC_ATTR_CA:
        if (copy.value.ca != nullptr) {
            copy.value.ca = CopyOf(*copy.value.ca, u"CRQcATTR");
            ok = copy.value.ca != nullptr;
        }
        break;
    case RQC_ATTR_CAL:
        if (copy.value.cal != nullptr) {
            copy.value.cal = CopyOf(*copy.value.cal, u"CRQcATTRL");
            ok = copy.value.cal != nullptr;
        }
        break;
    case RQC_ATTR_M:
        if (copy.value.m.block != nullptr && copy.value.m.size != 0) {
            void* block = std::malloc(copy.value.m.size);
            if (block != nullptr) {
                std::memcpy(block, copy.value.m.block, copy.value.m.size);
            } else {
                RQC_SET_ERROR(RQC_ERR_GENERAL, nullptr);
                ok = false;
                copy.value.m.size = 0;
            }
            copy.value.m.block = block;
        } else {
            copy.value.m.block = nullptr;
            copy.value.m.size = 0;
        }
        break;
    default:
        break;
    }
    // The copy is complete before the destination lets go of its value, so
    // the source may live inside the destination's tree.
    if (OnFreeData(dst) != 0) {
        FreeValue(copy);
        return -1;
    }
    std::memcpy(dst, &copy, sizeof copy);
    if (!ok)
        return -1;
    return OnSetData(static_cast<Entry*>(dst));
}

int CRQcATTR::OnCheckCode(int)
{
    return 1;
}

int CRQcATTR::OnSetData(Entry* entry)
{
    if (entry == nullptr)
        return -1;
    entry->info &= static_cast<std::uint8_t>(~RQC_ATTR_INFO_EMPTY);
    return 1;
}

// The entry ready to take a new value: an existing one released and marked
// changed, or a new zeroed one at the end (NULL when it cannot be added).
Entry* CRQcATTR::Claim(Entry* existing)
{
    if (existing != nullptr) {
        OnFreeData(existing);
        existing->info = RQC_ATTR_INFO_CHANGED;
        return existing;
    }
    return static_cast<Entry*>(CRQcVAR::Add());
}

// Stores held (which owns its value) under code; the checks are done.
int CRQcATTR::Store(Entry* existing, int code, const Entry& held)
{
    Entry* e = Claim(existing);
    if (e == nullptr) {
        FreeValue(held);
        return -1;
    }
    e->type = held.type;
    e->code = code;
    e->value = held.value;
    return OnSetData(e);
}

// A failed copy of a new value: the entry keeps the new type and no value.
int CRQcATTR::StoreEmpty(Entry* existing, int code, std::uint8_t type)
{
    Entry* e = Claim(existing);
    if (e != nullptr) {
        e->type = type;
        e->code = code;
    }
    return -1;
}

int CRQcATTR::Adopt(int code, const Entry& held)
{
    if (code == 0) {
        FreeValue(held);
        return -1;
    }
    Entry* e = SearchToSet(code);
    const bool same = e != nullptr && e->type == held.type && ObjectOf(*e) == ObjectOf(held);
    if (!OnCheckCode(code)) {
        if (!same)
            FreeValue(held);
        return 0;
    }
    if (same) {
        // The caller hands back the object the entry holds (typically after
        // changing it through the borrowed pointer): keep it, mark it.
        e->info = RQC_ATTR_INFO_CHANGED;
        return OnSetData(e);
    }
    return Store(e, code, held);
}

int CRQcATTR::SetI(int code, int value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry* e = SearchToSet(code);
    if (Comparable(e, RQC_ATTR_I) && e->value.i == value)
        return 0;
    Entry held = Held(RQC_ATTR_I);
    held.value.i = value;
    return Store(e, code, held);
}

int CRQcATTR::SetP(int code, POINT value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry* e = SearchToSet(code);
    if (Comparable(e, RQC_ATTR_P) && e->value.p.x == value.x && e->value.p.y == value.y)
        return 0;
    Entry held = Held(RQC_ATTR_P);
    held.value.p = value;
    return Store(e, code, held);
}

int CRQcATTR::SetP(int code, const POINT* value)
{
    if (value == nullptr)
        return -1;
    return SetP(code, *value);  // by value: the pointer may be into this set
}

int CRQcATTR::SetR(int code, RECT value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry* e = SearchToSet(code);
    if (Comparable(e, RQC_ATTR_R) && e->value.r.left == value.left && e->value.r.top == value.top &&
        e->value.r.right == value.right && e->value.r.bottom == value.bottom)
        return 0;
    Entry held = Held(RQC_ATTR_R);
    held.value.r = value;
    return Store(e, code, held);
}

int CRQcATTR::SetR(int code, const RECT* value)
{
    if (value == nullptr)
        return -1;
    return SetR(code, *value);
}

int CRQcATTR::SetD(int code, double value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry* e = SearchToSet(code);
    if (Comparable(e, RQC_ATTR_D) && e->value.d == value)
        return 0;
    Entry held = Held(RQC_ATTR_D);
    held.value.d = value;
    return Store(e, code, held);
}

int CRQcATTR::SetS(int code, const char16_t* text)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry* e = SearchToSet(code);
    if (Comparable(e, RQC_ATTR_S) && SameString(e->value.s, text))
        return 0;
    Entry held = Held(RQC_ATTR_S);
    if (text != nullptr) {
        held.value.s = qvr::u16dup(text);
        if (held.value.s == nullptr) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"WCSDUP");
            return StoreEmpty(e, code, RQC_ATTR_S);
        }
    }
    return Store(e, code, held);
}

int CRQcATTR::SetM(int code, const void* data, std::uint32_t size)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry* e = SearchToSet(code);
    Entry held = Held(RQC_ATTR_M);
    if (data != nullptr && size != 0) {
        held.value.m.block = std::malloc(size);
        if (held.value.m.block == nullptr) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, nullptr);
            return StoreEmpty(e, code, RQC_ATTR_M);
        }
        std::memcpy(held.value.m.block, data, size);
        held.value.m.size = size;
    }
    return Store(e, code, held);
}

int CRQcATTR::SetCV(int code, CRQcVAR* value)
{
    Entry held = Held(RQC_ATTR_CV);
    held.value.cv = value;
    return Adopt(code, held);
}

int CRQcATTR::SetCS(int code, CRQcSTR* value)
{
    Entry held = Held(RQC_ATTR_CS);
    held.value.cs = value;
    return Adopt(code, held);
}

int CRQcATTR::SetCA(int code, CRQcATTR* value)
{
    Entry held = Held(RQC_ATTR_CA);
    held.value.ca = value;
    return Adopt(code, held);
}

int CRQcATTR::SetCAL(int code, CRQcATTRL* value)
{
    Entry held = Held(RQC_ATTR_CAL);
    held.value.cal = value;
    return Adopt(code, held);
}

int CRQcATTR::SetCV(int code, const CRQcVAR& value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry held = Held(RQC_ATTR_CV);
    held.value.cv = CopyOf(value, u"CRQcVAR");
    if (held.value.cv == nullptr)
        return -1;
    return Store(SearchToSet(code), code, held);
}

int CRQcATTR::SetCS(int code, const CRQcSTR& value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry held = Held(RQC_ATTR_CS);
    held.value.cs = CopyOf(value, u"CRQcSTR");
    if (held.value.cs == nullptr)
        return -1;
    return Store(SearchToSet(code), code, held);
}

int CRQcATTR::SetCA(int code, const CRQcATTR& value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    // A plain set, whatever the class of value.
    Entry held = Held(RQC_ATTR_CA);
    held.value.ca = CopyOf(value, u"CRQcATTR");
    if (held.value.ca == nullptr)
        return -1;
    return Store(SearchToSet(code), code, held);
}

int CRQcATTR::SetCAL(int code, const CRQcATTRL& value)
{
    if (code == 0)
        return -1;
    if (!OnCheckCode(code))
        return 0;
    Entry held = Held(RQC_ATTR_CAL);
    held.value.cal = CopyOf(value, u"CRQcATTRL");
    if (held.value.cal == nullptr)
        return -1;
    return Store(SearchToSet(code), code, held);
}

int CRQcATTR::SetEx(const Entry* entry)
{
    if (entry == nullptr)
        return -1;
    // A local copy: the entry may belong to this set and move or be
    // released while its value is set.
    Entry v;
    std::memcpy(&v, entry, sizeof v);
    if (!OnCheckCode(v.code))
        return 0;
    switch (v.type) {
    case RQC_ATTR_I: return SetI(v.code, v.value.i);
    case RQC_ATTR_P: return SetP(v.code, v.value.p);
    case RQC_ATTR_R: return SetR(v.code, v.value.r);
    case RQC_ATTR_D: return SetD(v.code, v.value.d);
    case RQC_ATTR_S: return SetS(v.code, v.value.s);
    case RQC_ATTR_CV:
        return v.value.cv != nullptr ? SetCV(v.code, *v.value.cv) : SetCV(v.code, static_cast<CRQcVAR*>(nullptr));
    case RQC_ATTR_CS:
        return v.value.cs != nullptr ? SetCS(v.code, *v.value.cs) : SetCS(v.code, static_cast<CRQcSTR*>(nullptr));
    case RQC_ATTR_CA:
        return v.value.ca != nullptr ? SetCA(v.code, *v.value.ca) : SetCA(v.code, static_cast<CRQcATTR*>(nullptr));
    case RQC_ATTR_CAL:
        return v.value.cal != nullptr ? SetCAL(v.code, *v.value.cal)
                                      : SetCAL(v.code, static_cast<CRQcATTRL*>(nullptr));
    default:
        return -1;  // M and unknown types
    }
}

int CRQcATTR::GetI(int code, int* value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_I, &r))
        *value = e->value.i;
    return r;
}

int CRQcATTR::GetI(int code, long* value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_I, &r))
        *value = e->value.i;
    return r;
}

int CRQcATTR::GetP(int code, POINT* value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_P, &r))
        *value = e->value.p;
    return r;
}

int CRQcATTR::GetR(int code, RECT* value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_R, &r))
        *value = e->value.r;
    return r;
}

int CRQcATTR::GetD(int code, double* value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_D, &r))
        *value = e->value.d;
    return r;
}

int CRQcATTR::GetS(int code, const char16_t** value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_S, &r))
        *value = e->value.s;
    return r;
}

int CRQcATTR::GetCV(int code, CRQcVAR** value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_CV, &r))
        *value = e->value.cv;
    return r;
}

int CRQcATTR::GetCS(int code, CRQcSTR** value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_CS, &r))
        *value = e->value.cs;
    return r;
}

int CRQcATTR::GetCA(int code, CRQcATTR** value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_CA, &r))
        *value = e->value.ca;
    return r;
}

int CRQcATTR::GetCAL(int code, CRQcATTRL** value) const
{
    int r;
    if (const Entry* e = Lookup(*this, code, value, RQC_ATTR_CAL, &r))
        *value = e->value.cal;
    return r;
}

Entry* CRQcATTR::SearchToSet(int code)
{
    const bool known = code != 0 && m_newCode == code;
    m_newCode = 0;
    return known ? nullptr : Search(code);
}

const Entry* CRQcATTR::Search(int code) const
{
    const int n = GetCount();
    if (n == 0)
        return nullptr;
    const Entry* e = reinterpret_cast<const Entry*>(Element(0));
    for (const Entry* end = e + n; e != end; ++e) {
        if (e->code == code)
            return e;
    }
    return nullptr;
}

Entry* CRQcATTR::Search(int code)
{
    return const_cast<Entry*>(static_cast<const CRQcATTR*>(this)->Search(code));
}

int CRQcATTR::IndexOf(int code) const
{
    const Entry* e = Search(code);
    if (e == nullptr)
        return -1;
    return static_cast<int>(e - reinterpret_cast<const Entry*>(Element(0)));
}

int CRQcATTR::DeleteCode(int code)
{
    const int i = IndexOf(code);
    if (i < 0)
        return 1;
    return Delete(i);
}

int CRQcATTR::GetType(int i) const
{
    const Entry* e = GetEntry(i);
    return e != nullptr ? e->code : -1;
}

int CRQcATTR::GetInfo(int code) const
{
    const Entry* e = Search(code);
    return e != nullptr ? e->info : 0;
}

int CRQcATTR::SetInfo(int code, int info)
{
    Entry* e = Search(code);
    if (e == nullptr)
        return 0;
    e->info = static_cast<std::uint8_t>(info);
    return e->info;
}

int CRQcATTR::AllClearInfo(int mask)
{
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        Entry* e = GetEntry(i);
        e->info = static_cast<std::uint8_t>(e->info & mask);
    }
    return 0;
}

int CRQcATTR::UpdateToEmptyInfo()
{
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        Entry* e = GetEntry(i);
        if (e->info & RQC_ATTR_INFO_CHANGED)
            e->info = static_cast<std::uint8_t>((e->info & ~RQC_ATTR_INFO_CHANGED) | RQC_ATTR_INFO_EMPTY);
    }
    return 0;
}

int CRQcATTR::GetUpdateEntry(CRQcATTR* target) const
{
    if (target == nullptr)
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const Entry* e = GetEntry(i);
        if (e->info & RQC_ATTR_INFO_CHANGED)
            target->SetEx(e);
    }
    return 0;
}

int CRQcATTR::ReSetEntry(const CRQcATTR* source, CRQcATTR* before, CRQcATTR* after)
{
    if (source == nullptr)
        return -1;
    if (before != nullptr)
        before->Init(0);
    if (after != nullptr)
        after->Init(0);
    for (int i = 0; i < source->GetCount(); ++i) {
        const Entry* from = source->GetEntry(i);
        const Entry* current = Search(from->code);
        if (current == nullptr)
            continue;
        if (before != nullptr)
            before->SetEx(current);
        if (after != nullptr)
            after->SetEx(from);
        SetEx(from);
    }
    return 0;
}

int CRQcATTR::ReGetEntry(CRQcATTR* target)
{
    if (target == nullptr)
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const Entry* own = GetEntry(i);
        Entry* theirs = target->Search(own->code);
        if (theirs != nullptr && OnCopyData(theirs, own) < 0)
            return -1;
    }
    return 0;
}

int CRQcATTR::Assign(const CRQcATTR& src)
{
    if (&src == this)
        return 0;
    if (SetHolds(*this, &src)) {
        // Emptying this set would destroy src: copy it out first.
        CRQcATTR tmp;
        if (tmp.CRQcVAR::Assign(src) < 0)
            return -1;
        return CRQcVAR::Assign(tmp);
    }
    return CRQcVAR::Assign(src);
}

int CRQcATTR::Merge(const CRQcATTR& src)
{
    for (int i = 0; i < src.GetCount(); ++i) {
        if (SetEx(src.GetEntry(i)) < 0)
            return -1;
    }
    return 0;
}

int CRQcATTR::Append(const CRQcATTR& src)
{
    // Merging into itself changes no code, so the entries stay in place;
    // a set nested below this one could be released by the merge.
    if (&src != this && SetHolds(*this, &src)) {
        CRQcATTR tmp;
        if (tmp.CRQcVAR::Assign(src) < 0)
            return -1;
        return Merge(tmp);
    }
    return Merge(src);
}

// ---------------------------------------------------------------------------
// CRQcATTRL

CRQcATTRL::CRQcATTRL()
{
    SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
}

CRQcATTRL::~CRQcATTRL()
{
    Init(1);
}

CRQcATTR* CRQcATTRL::Slot(int i) const
{
    void* p = CRQcVAR::Get(i);
    if (p == nullptr)
        return nullptr;
    CRQcATTR* set;
    std::memcpy(&set, p, sizeof set);
    return set;
}

CRQcATTR* CRQcATTRL::Get(int i) const
{
    return Slot(i);
}

int CRQcATTRL::OnCreateData(void* element)
{
    if (element == nullptr)
        return -1;
    CRQcATTR* set = new (std::nothrow) CRQcATTR;
    if (set == nullptr) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcATTR");
        return -1;
    }
    std::memcpy(element, &set, sizeof set);
    return 0;
}

int CRQcATTRL::OnFreeData(void* element)
{
    if (element == nullptr)
        return -1;
    CRQcATTR* set;
    std::memcpy(&set, element, sizeof set);
    const int r = CRQcVAR::OnFreeData(element);  // free callback, then cleared
    delete set;
    return r;
}

int CRQcATTRL::OnCopyData(void* dst, const void* src)
{
    if (dst == nullptr || src == nullptr)
        return -1;
    CRQcATTR* from;
    std::memcpy(&from, src, sizeof from);
    CRQcATTR* copy = nullptr;
    int r = 0;
    if (from != nullptr) {
        copy = new (std::nothrow) CRQcATTR;
        if (copy == nullptr) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcATTR");
            r = -1;
        } else if (copy->Assign(*from) < 0) {
            RQC_SET_ERROR(RQC_ERR_LISTCOPY, nullptr);
            delete copy;
            copy = nullptr;
            r = -1;
        }
    }
    // Copied before the destination's set goes, in case they are the same.
    if (OnFreeData(dst) != 0) {
        delete copy;
        return -1;
    }
    std::memcpy(dst, &copy, sizeof copy);
    return r;
}

CRQcATTR* CRQcATTRL::Insert(int i, const CRQcATTR* set)
{
    void* slot = CRQcVAR::Insert(i);
    if (slot == nullptr)
        return nullptr;
    CRQcATTR* created;
    std::memcpy(&created, slot, sizeof created);
    if (created != nullptr && set != nullptr)
        created->Assign(*set);
    return created;
}

int CRQcATTRL::operator+=(const CRQcATTR& set)
{
    return Insert(GetCount(), &set) != nullptr ? 0 : -1;
}

int CRQcATTRL::Assign(const CRQcATTRL& src)
{
    if (&src == this)
        return 0;
    if (ListHolds(*this, &src)) {
        CRQcATTRL tmp;
        if (tmp.CRQcVAR::Assign(src) < 0)
            return -1;
        return CRQcVAR::Assign(tmp);
    }
    return CRQcVAR::Assign(src);
}

int CRQcATTRL::Append(const CRQcATTRL& src)
{
    // The number of sets is taken first, so appending a list to itself
    // doubles it once.
    const int n = src.GetCount();
    if (n == 0)
        return 0;
    if (SetCountMax(GetCount() + n) < 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        void* slot = CRQcVAR::Insert(GetCount());
        if (slot == nullptr)
            return -1;
        if (OnCopyData(slot, src.CRQcVAR::Get(i)) < 0)
            return -1;
    }
    return 0;
}

int CRQcATTRL::Search(const CRQcATTR* set) const
{
    if (set == nullptr)
        return -1;
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        const CRQcATTR* held = Slot(i);
        if (held == nullptr)
            return -1;
        if (held == set)
            return i;
    }
    return -1;
}
