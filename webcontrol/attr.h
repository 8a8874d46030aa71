// The web control's attribute store: keyed, typed entries in a set
// (QvrfpAttr), lists of sets (QvrfpAttrList), and their binary form, in
// which a print information file arrives and the print dialog's result
// leaves the control.
//
// Binary form (integers 32-bit little-endian, no padding):
//   set   "AS", per entry: type (1 byte), key (4), value; then "AE"
//   list  "LS", each set in set form, "LE"
// Values: 1 integer (4 bytes); 5 UTF-16LE text with its NUL, after its
// byte length (a null text is length 0 without text); 6 a byte length and
// the bytes; 8 a nested set; 9 a nested list.
//
// Results of the setters: 1 stored, 0 nothing changed, -1 refused.
#pragma once

#include <cstdint>

#include "webcontrol/field_list.h"
#include "webcontrol/ptr_array.h"
#include "webcontrol/wstr.h"

class QvrfpAttr;
class QvrfpAttrList;
class QvrfpStream;

struct QvrfpAttrEntry {
    enum : std::uint8_t { kInt = 1, kString = 5, kBlock = 6, kSet = 8, kList = 9 };
    enum : std::uint8_t { kReplaced = 0x1 };

    std::uint8_t type;
    std::uint8_t flags;  // kReplaced once a setter replaced the entry
    std::int32_t key;    // never 0
    std::int32_t size;   // bytes of a block
    union {
        std::int32_t i;
        char16_t* s;  // may be null
        void* m;      // may be null
        QvrfpAttr* set;
        QvrfpAttrList* list;
    } value;
};

// How deep sets and lists may nest in data that is read.
inline constexpr int kQvrfpMaxNesting = 32;

class QvrfpAttr {
public:
    QvrfpAttr();
    ~QvrfpAttr();
    QvrfpAttr(const QvrfpAttr& other);
    QvrfpAttr& operator=(const QvrfpAttr& other);
    // Replaces all entries by deep copies of other's; 0 on failure.
    int Assign(const QvrfpAttr& other);

    int Count() const { return m_entries.Count(); }
    const QvrfpAttrEntry* At(int i) const { return static_cast<const QvrfpAttrEntry*>(m_entries.At(i)); }
    // The first entry with key; null for key 0 or when absent.
    QvrfpAttrEntry* Search(std::int32_t key);
    const QvrfpAttrEntry* Search(std::int32_t key) const { return const_cast<QvrfpAttr*>(this)->Search(key); }
    // 1 removed, 0 absent.
    int DeleteCode(std::int32_t key);
    void RemoveAll();

    int SetI(std::int32_t key, std::int32_t value);
    int SetS(std::int32_t key, const char16_t* text);
    int SetM(std::int32_t key, const void* bytes, std::int32_t length);
    // Take ownership of set or list whatever the result (null allowed).
    int SetCA(std::int32_t key, QvrfpAttr* set);
    int SetCAL(std::int32_t key, QvrfpAttrList* list);

    // 0 found; 1 missing; -1 another type or no out place.
    int GetI(std::int32_t key, std::int32_t* out) const;
    int GetS(std::int32_t key, const char16_t** out) const;
    int GetCS(std::int32_t key, QvrfpWStr& out) const;
    // The first record of a string entry split at ',' (quotation mark '"',
    // record end LF); 0 or the result of GetS.
    int GetFields(std::int32_t key, QvrfpFieldList& out) const;

    // Reads one set from stream; with scan 1 the bytes up to "AS" are
    // passed over first, with 0 the "AS" counts as read. 1 when the set
    // was read up to its "AE"; 0 otherwise (the entries read so far stay).
    int Read(QvrfpStream& stream, int scan);
    // Writes the set form; exclude is a list of keys to leave out, ended
    // by 0 (may be null). 1 or 0.
    int Write(QvrfpStream& stream, const std::int32_t* exclude = nullptr) const;

private:
    friend class QvrfpAttrList;
    int ReadNested(QvrfpStream& stream, int scan, int depth);
    // The entry to store key in: an existing one (its old value freed,
    // marked replaced) or a new one at the end; null when refused.
    QvrfpAttrEntry* Slot(std::int32_t key, std::uint8_t type);

    QvrfpPtrArray m_entries;
};

class QvrfpAttrList {
public:
    QvrfpAttrList();
    ~QvrfpAttrList();
    QvrfpAttrList(const QvrfpAttrList& other);
    QvrfpAttrList& operator=(const QvrfpAttrList& other);
    int Assign(const QvrfpAttrList& other);

    int Count() const { return m_sets.Count(); }
    QvrfpAttr* At(int i) const;
    // A new set at pos (appended when out of range): empty, or a deep copy
    // of copy. Null when memory runs out.
    QvrfpAttr* Insert(int pos = -1, const QvrfpAttr* copy = nullptr);
    int Remove(int pos);
    int Move(int from, int to) { return m_sets.Move(from, to); }
    void RemoveAll() { m_sets.RemoveAll(); }

    // Passes over the bytes up to "LS", then reads sets up to "LE" (bytes
    // between the sets are passed over). 1 or 0.
    int Read(QvrfpStream& stream);
    int Write(QvrfpStream& stream, const std::int32_t* exclude = nullptr) const;

private:
    friend class QvrfpAttr;
    int ReadNested(QvrfpStream& stream, int depth);

    QvrfpPtrArray m_sets;  // of QvrfpAttr*
};
