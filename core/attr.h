// CRQcATTR: the engine's universal record, a set of entries keyed by a
// 32-bit code, each holding one typed value. Nested sets (CA) and lists of
// sets (CAL, class CRQcATTRL) build trees.
//
// Subclasses filter codes with OnCheckCode and react to stored values with
// OnSetData. Setters return 1 when a value was stored (or the OnSetData
// result), 0 when the value was unchanged or the code refused, -1 on error.
// Getters return 0 with the value, 1 when the code is absent, -1 on a bad
// argument or another value type.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/types/win_types.h"

class CRQcATTR;
class CRQcATTRL;
class CRQcFP;

// Value types of an entry.
enum : std::uint8_t {
    RQC_ATTR_I = 1,    // int32
    RQC_ATTR_P = 2,    // POINT
    RQC_ATTR_R = 3,    // RECT
    RQC_ATTR_D = 4,    // double
    RQC_ATTR_S = 5,    // owned malloc'd UTF-16 string (may be NULL)
    RQC_ATTR_CV = 6,   // owned heap CRQcVAR
    RQC_ATTR_CS = 7,   // owned heap CRQcSTR
    RQC_ATTR_CA = 8,   // owned heap CRQcATTR (always a plain set)
    RQC_ATTR_CAL = 9,  // owned heap CRQcATTRL
    RQC_ATTR_M = 10,   // owned malloc'd memory block with its byte size
};

// Info flags of an entry.
enum : std::uint8_t {
    RQC_ATTR_INFO_CHANGED = 0x01,  // re-set with another value
    RQC_ATTR_INFO_EMPTY = 0x02,    // value waiting to be applied
    RQC_ATTR_INFO_NOWRITE = 0x04,  // skipped by the text writer
};

struct RQcATTR_BLOCK {
    void* block;
    std::uint32_t size;
};

// One entry of a set (the element of its array). A zeroed entry has type 0
// and code 0; code 0 is never a valid key.
struct _RQcATTR_INFO_ {
    std::uint8_t type;
    std::uint8_t info;
    std::int32_t code;
    union {
        std::int32_t i;
        POINT p;
        RECT r;
        double d;
        char16_t* s;
        CRQcVAR* cv;
        CRQcSTR* cs;
        CRQcATTR* ca;
        CRQcATTRL* cal;
        RQcATTR_BLOCK m;
    } value;
};

class CRQcATTR : public CRQcVAR {
public:
    CRQcATTR();
    ~CRQcATTR() override;
    CRQcATTR(const CRQcATTR&) = delete;

    // Hooks. Init, OnCreateData and OnComp are the array's.
    int OnFreeData(void* element) override;
    int OnCopyData(void* dst, const void* src) override;
    // Nonzero accepts the code; 0 makes every setter ignore it.
    virtual int OnCheckCode(int code);
    // Runs after a value was stored; its result is the setter's result.
    virtual int OnSetData(_RQcATTR_INFO_* entry);

    // Setters.
    int SetI(int code, int value);
    int SetP(int code, POINT value);
    int SetP(int code, const POINT* value);
    int SetR(int code, RECT value);
    int SetR(int code, const RECT* value);
    int SetD(int code, double value);
    int SetS(int code, const char16_t* text);
    // By reference: a deep copy of the object is stored.
    int SetCV(int code, const CRQcVAR& value);
    int SetCS(int code, const CRQcSTR& value);
    int SetCA(int code, const CRQcATTR& value);
    int SetCAL(int code, const CRQcATTRL& value);
    // By heap pointer: the set takes ownership of the object in every case.
    // When the object is not stored (code 0, code refused, no room) it is
    // deleted at once. Passing the object the entry already holds keeps it
    // and counts as a changed value.
    int SetCV(int code, CRQcVAR* value);
    int SetCS(int code, CRQcSTR* value);
    int SetCA(int code, CRQcATTR* value);
    int SetCAL(int code, CRQcATTRL* value);
    // Stores a malloc'd copy of size bytes; NULL or size 0 stores no block.
    int SetM(int code, const void* data, std::uint32_t size);
    // Sets a copy of the entry through the setter of its type (objects are
    // deep-copied); -1 for M entries and unknown types.
    int SetEx(const _RQcATTR_INFO_* entry);

    // Getters. Pointers are borrowed and valid until the entry changes.
    int GetI(int code, int* value) const;
    int GetI(int code, long* value) const;
    int GetP(int code, POINT* value) const;
    int GetR(int code, RECT* value) const;
    int GetD(int code, double* value) const;
    int GetS(int code, const char16_t** value) const;
    int GetCV(int code, CRQcVAR** value) const;
    int GetCS(int code, CRQcSTR** value) const;
    int GetCA(int code, CRQcATTR** value) const;
    int GetCAL(int code, CRQcATTRL** value) const;

    // The entry with the code, or NULL.
    _RQcATTR_INFO_* Search(int code);
    const _RQcATTR_INFO_* Search(int code) const;
    // A reader that keeps track of the codes it has stored tells that the
    // next setter's code is not in the set yet, so that the setter does not
    // look for it (reading a large set stays linear); 0 takes it back.
    void ExpectNewCode(int code) { m_newCode = code; }
    // Deletes the entry with the code (its value freed); 1 when absent.
    int DeleteCode(int code);
    // The code of entry i; -1 when i is outside the entries.
    int GetType(int i) const;
    // Entry i, or NULL.
    _RQcATTR_INFO_* GetEntry(int i) const { return static_cast<_RQcATTR_INFO_*>(CRQcVAR::Get(i)); }

    int GetInfo(int code) const;
    int SetInfo(int code, int info);
    int AllClearInfo(int mask);
    int UpdateToEmptyInfo();

    // Sets every changed entry into target.
    int GetUpdateEntry(CRQcATTR* target) const;
    // For every entry of source whose code this set holds: the current entry
    // goes to before, the source entry to after (both emptied first when
    // given), and the source entry is set here.
    int ReSetEntry(const CRQcATTR* source, CRQcATTR* before, CRQcATTR* after);
    // Overwrites every entry of target whose code this set holds with a deep
    // copy of the own entry.
    int ReGetEntry(CRQcATTR* target);

    // Deep copy of every entry (OnCheckCode not consulted); 0 or -1.
    CRQcATTR& operator=(const CRQcATTR& src) { Assign(src); return *this; }
    int Assign(const CRQcATTR& src);
    // SetEx of every entry of src in order; -1 at the first failure.
    int Append(const CRQcATTR& src);
    int operator+=(const CRQcATTR& src) { return Append(src); }

    // Text form (CSV records through a CRQcFP): a block "AS" ... "AE" with
    // one record per entry, nested sets and lists as blocks right after
    // their record. Sets and lists nest at most kMaxTextDepth levels below
    // the outermost block (depth 0); both the writer and the reader refuse
    // deeper nesting.
    static constexpr int kMaxTextDepth = 32;
    // Merges one block into this set through the setters (the set is not
    // emptied first). skip = 1 first passes over the records before the
    // start line. 0, also when the data ends inside the block (the entries
    // read stay); -1 when a setter fails, the stream cannot be read, memory
    // runs out or the nesting is too deep (the entries read so far stay).
    // *complete, when given, becomes false when the data ended before the
    // start line or before the end line of this or of a nested block.
    int Read(CRQcFP* stream, int skip = 0, bool* complete = nullptr);
    // Writes the set as a block at depth (0 .. kMaxTextDepth); indented = 1
    // selects the indented form for people to read, any other value the
    // compact form. 0 or -1. The whole tree is checked before anything is
    // written: an entry that cannot be written (type M, an unknown type,
    // code 0) or too deep a nesting writes nothing; only a failing stream
    // can leave a partial block behind.
    int Write(CRQcFP* stream, int depth = 0, int indented = 0);
    // Little-endian binary form to a FILE: 1 written, 0 for a NULL file, an
    // entry this form cannot hold (checked before anything is written) or
    // a failed write.
    int WriteV2(std::FILE* file);

private:
    _RQcATTR_INFO_* Claim(_RQcATTR_INFO_* existing);
    // The setters' lookup: Search, unless the code was told to be new.
    _RQcATTR_INFO_* SearchToSet(int code);
    int Store(_RQcATTR_INFO_* existing, int code, const _RQcATTR_INFO_& held);
    int StoreEmpty(_RQcATTR_INFO_* existing, int code, std::uint8_t type);
    int Adopt(int code, const _RQcATTR_INFO_& held);
    int Merge(const CRQcATTR& src);
    int IndexOf(int code) const;

    CRQcSTR m_record;  // scratch record of the text writer
    int m_newCode = 0;  // see ExpectNewCode
};

// CRQcATTRL: list of attribute sets; every slot owns one heap CRQcATTR.
class CRQcATTRL : public CRQcVAR {
public:
    CRQcATTRL();
    ~CRQcATTRL() override;
    CRQcATTRL(const CRQcATTRL&) = delete;

    int OnCreateData(void* element) override;
    int OnFreeData(void* element) override;
    int OnCopyData(void* dst, const void* src) override;

    // The set in slot i, or NULL.
    CRQcATTR* Get(int i) const;
    CRQcATTR* operator[](int i) const { return Get(i); }
    // A new slot at i with a new set holding a deep copy of set (when
    // given); the new set, or NULL when the slot cannot be made.
    CRQcATTR* Insert(int i, const CRQcATTR* set = nullptr);
    CRQcATTR* Add(const CRQcATTR* set = nullptr) { return Insert(GetCount(), set); }
    // Appends a deep copy of set; -1 when the slot cannot be made.
    int operator+=(const CRQcATTR& set);

    // Deep copies of every set; 0 or -1.
    CRQcATTRL& operator=(const CRQcATTRL& src) { Assign(src); return *this; }
    int Assign(const CRQcATTRL& src);
    int Append(const CRQcATTRL& src);
    int operator+=(const CRQcATTRL& src) { return Append(src); }

    // Index of the slot holding exactly this object; -1 for NULL or when
    // absent. The search stops at the first empty slot.
    int Search(const CRQcATTR* set) const;

    // Text form of a list: "LS", the block of every set, "LE" (see
    // CRQcATTR). Read appends one set per block; Write writes the sets at
    // depth + 1; WriteV2 writes "LS", every set, "LE".
    int Read(CRQcFP* stream, bool* complete = nullptr);
    int Write(CRQcFP* stream, int depth = 0, int indented = 0);
    int WriteV2(std::FILE* file);

private:
    CRQcATTR* Slot(int i) const;
};
