/*
 * Stores typed values under integer keys, with sets and lists nesting to form a tree, and turns
 * that tree into bytes and back. Each entry or list element owns what it points to, and the arrays
 * are handed free callbacks to release it. Setters go through Slot, which empties or creates the
 * entry the caller then fills. Reading feeds these same setters, so parsed data meets the same key
 * rules as values set by code, and sets and lists call each other's ReadNested with one shared
 * depth count. Writing walks the tree in the same way and passes the exclusion list down.
 */
#include "webcontrol/attr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text/u16string.h"
#include "webcontrol/stream.h"
#include "webcontrol/text_reader.h"

namespace {

// ---- value ownership

void freeValue(QvrfpAttrEntry* e)
{
    // The type decides which union member is live, so it must still describe the old value when
    // this runs; Slot changes the type only afterwards.
    switch (e->type) {
    case QvrfpAttrEntry::kString:
        std::free(e->value.s);
        break;
    case QvrfpAttrEntry::kBlock:
        std::free(e->value.m);
        break;
    case QvrfpAttrEntry::kSet:
        delete e->value.set;
        break;
    case QvrfpAttrEntry::kList:
        delete e->value.list;
        break;
    default:
        break;
    }
    // Clearing the pointer makes a second call harmless and lets Slot hand the entry out again as
    // an empty one. Key, type and flags stay.
    std::memset(&e->value, 0, sizeof e->value);
    e->size = 0;
}

int sFreeEntry(void* element, void*)
{
    freeValue(static_cast<QvrfpAttrEntry*>(element));
    return 1;
}

// The array holds the set pointers themselves, so its At gives the address of a pointer, not of a
// set. The pointer is copied out of that place.
QvrfpAttr* setAt(const QvrfpPtrArray& sets, int i)
{
    const void* p = sets.At(i);
    if (p == nullptr)
        return nullptr;
    QvrfpAttr* set;
    std::memcpy(&set, p, sizeof set);
    return set;
}

// As in setAt, element is the address of the stored pointer. Deleting the set also takes down
// everything nested in it.
int sFreeSet(void* element, void*)
{
    QvrfpAttr* set;
    std::memcpy(&set, element, sizeof set);
    delete set;
    return 1;
}

// The list ends at the first 0, and a null list excludes nothing.
bool excluded(const std::int32_t* exclude, std::int32_t key)
{
    for (; exclude != nullptr && *exclude != 0; ++exclude)
        if (*exclude == key)
            return true;
    return false;
}

// ---- binary form

bool readByte(QvrfpStream& s, unsigned char* b)
{
    return s.Read(b, 1, 1) == 1;
}

bool readInt32(QvrfpStream& s, std::int32_t* out)
{
    unsigned char b[4];
    if (s.Read(b, 1, 4) != 4)
        return false;
    // The bytes are joined as unsigned, so a high top byte cannot overflow a signed shift. 10 27
    // 00 00 gives 0x2710, that is 10000; FF FF FF FF gives -1 once the bits are copied to the
    // signed result.
    const std::uint32_t u = b[0] | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    std::memcpy(out, &u, sizeof *out);
    return true;
}

bool writeInt32(QvrfpStream& s, std::int32_t v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return s.Write(b, 4) == 1;
}

// Passes over bytes until first followed by second; false at the end.
bool scanFor(QvrfpStream& s, unsigned char first, unsigned char second)
{
    // Comparing each byte with the one before it also finds a pair after a repeated first byte: in
    // "AAS" the second A becomes prev and the S completes the match. The stream is left just
    // behind the pair.
    unsigned char prev = 0, b;
    while (readByte(s, &b)) {
        if (prev == first && b == second)
            return true;
        prev = b;
    }
    return false;
}

// The n bytes of a value. A length is never trusted: it must fit in what
// the stream still holds, so a forged length cannot make a huge block.
bool readBlock(QvrfpStream& s, std::int32_t n, std::vector<unsigned char>* out)
{
    // Subtracting the position from the size avoids the overflow that at + n could have. With size
    // 100 and position 90, a length of 10 passes and 11 is refused. Callers pass only n above 0,
    // since a negative n would pass this test and become a huge size.
    const int size = s.GetSize(), at = s.Tell();
    if (size < 0 || at < 0 || n > size - at)
        return false;
    out->resize(static_cast<std::size_t>(n));
    return s.Read(out->data(), 1, n) == n;
}

}  // namespace

// ---- QvrfpAttr

QvrfpAttr::QvrfpAttr() : m_entries(sizeof(QvrfpAttrEntry))
{
    m_entries.SetCallbacks(nullptr, sFreeEntry, nullptr);
}

QvrfpAttr::~QvrfpAttr() = default;

// Delegating to the default constructor sets the element size and the free callback before Assign
// inserts the first entry.
QvrfpAttr::QvrfpAttr(const QvrfpAttr& other) : QvrfpAttr()
{
    Assign(other);
}

QvrfpAttr& QvrfpAttr::operator=(const QvrfpAttr& other)
{
    Assign(other);
    return *this;
}

// Copies entry by entry in order, so positions match the source. The flags are not taken over: a
// copied entry starts without kReplaced. On failure the entries copied so far remain.
int QvrfpAttr::Assign(const QvrfpAttr& other)
{
    // Without this test RemoveAll would empty the source before it is copied.
    if (&other == this)
        return 1;
    RemoveAll();
    for (int i = 0; i < other.Count(); ++i) {
        const QvrfpAttrEntry* from = other.At(i);
        QvrfpAttrEntry copy{};
        copy.type = from->type;
        copy.key = from->key;
        switch (from->type) {
        case QvrfpAttrEntry::kInt:
            copy.value.i = from->value.i;
            break;
        case QvrfpAttrEntry::kString:
            copy.value.s = from->value.s != nullptr ? qvr::u16dup(from->value.s) : nullptr;
            if (from->value.s != nullptr && copy.value.s == nullptr)
                return 0;
            break;
        case QvrfpAttrEntry::kBlock:
            // A null or empty block is stored as a null pointer with size 0, the same state SetM
            // gives for length 0.
            if (from->value.m != nullptr && from->size > 0) {
                copy.value.m = std::malloc(static_cast<std::size_t>(from->size));
                if (copy.value.m == nullptr)
                    return 0;
                std::memcpy(copy.value.m, from->value.m, static_cast<std::size_t>(from->size));
                copy.size = from->size;
            }
            break;
        case QvrfpAttrEntry::kSet:
            copy.value.set = from->value.set != nullptr ? new QvrfpAttr(*from->value.set) : nullptr;
            break;
        case QvrfpAttrEntry::kList:
            copy.value.list = from->value.list != nullptr ? new QvrfpAttrList(*from->value.list) : nullptr;
            break;
        default:
            break;
        }
        // On success the array's entry owns the pointers in copy, so the local must not be freed.
        // If the insert fails, nothing else holds them and they are released here.
        if (m_entries.Insert(-1, &copy, true) == nullptr) {
            freeValue(&copy);
            return 0;
        }
    }
    return 1;
}

// A linear search in insertion order. Key 0 is turned away first, which is also how the getters
// come to report it as missing.
QvrfpAttrEntry* QvrfpAttr::Search(std::int32_t key)
{
    if (key == 0)
        return nullptr;
    for (int i = 0; i < m_entries.Count(); ++i) {
        QvrfpAttrEntry* e = static_cast<QvrfpAttrEntry*>(m_entries.At(i));
        if (e->key == key)
            return e;
    }
    return nullptr;
}

int QvrfpAttr::DeleteCode(std::int32_t key)
{
    for (int i = 0; key != 0 && i < m_entries.Count(); ++i)
        if (static_cast<QvrfpAttrEntry*>(m_entries.At(i))->key == key)
            return m_entries.Remove(i);
    return 0;
}

void QvrfpAttr::RemoveAll()
{
    m_entries.RemoveAll();
}

// A replaced entry keeps its position and may change its type. Its old value is gone on return, so
// callers must copy anything they still need from it before calling. The value comes back zeroed
// in both cases, and the caller fills it in.
QvrfpAttrEntry* QvrfpAttr::Slot(std::int32_t key, std::uint8_t type)
{
    if (key == 0)
        return nullptr;
    if (QvrfpAttrEntry* e = Search(key)) {
        freeValue(e);
        e->type = type;
        e->flags |= QvrfpAttrEntry::kReplaced;
        return e;
    }
    QvrfpAttrEntry fresh{};
    fresh.type = type;
    fresh.key = key;
    return static_cast<QvrfpAttrEntry*>(m_entries.Insert(-1, &fresh, true));
}

// An equal value leaves the entry alone, kReplaced included. For a new key, setting 3 gives 1,
// setting 3 again gives 0, and setting 4 gives 1 and marks the entry replaced. Key 0 finds no
// entry and gets no slot, hence -1.
int QvrfpAttr::SetI(std::int32_t key, std::int32_t value)
{
    const QvrfpAttrEntry* e = Search(key);
    if (e != nullptr && e->type == QvrfpAttrEntry::kInt && e->value.i == value)
        return 0;
    QvrfpAttrEntry* slot = Slot(key, QvrfpAttrEntry::kInt);
    if (slot == nullptr)
        return -1;
    slot->value.i = value;
    return 1;
}

int QvrfpAttr::SetS(std::int32_t key, const char16_t* text)
{
    const QvrfpAttrEntry* e = Search(key);
    if (e != nullptr && e->type == QvrfpAttrEntry::kString) {
        const char16_t* old = e->value.s;
        // A null text and an empty text count as different, so changing one into the other is
        // stored.
        if ((old == nullptr && text == nullptr) || (old != nullptr && text != nullptr && qvr::u16cmp(old, text) == 0))
            return 0;
    }
    if (key == 0)
        return -1;
    // The copy comes first: text may be the entry's own string.
    char16_t* copy = text != nullptr ? qvr::u16dup(text) : nullptr;
    QvrfpAttrEntry* slot = Slot(key, QvrfpAttrEntry::kString);
    if (slot == nullptr || (text != nullptr && copy == nullptr)) {
        std::free(copy);
        return -1;
    }
    slot->value.s = copy;
    return 1;
}

int QvrfpAttr::SetM(std::int32_t key, const void* bytes, std::int32_t length)
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return -1;
    const QvrfpAttrEntry* e = Search(key);
    // An empty block has a null pointer, so the length is tested before memcmp may touch it.
    if (e != nullptr && e->type == QvrfpAttrEntry::kBlock && e->size == length &&
        (length == 0 || std::memcmp(e->value.m, bytes, static_cast<std::size_t>(length)) == 0))
        return 0;
    if (key == 0)
        return -1;
    // As in SetS, the copy is made before Slot frees the old block, because bytes may point into
    // that block.
    void* copy = nullptr;
    if (length > 0) {
        copy = std::malloc(static_cast<std::size_t>(length));
        if (copy != nullptr)
            std::memcpy(copy, bytes, static_cast<std::size_t>(length));
    }
    QvrfpAttrEntry* slot = Slot(key, QvrfpAttrEntry::kBlock);
    if (slot == nullptr || (length > 0 && copy == nullptr)) {
        std::free(copy);
        return -1;
    }
    slot->value.m = copy;
    slot->size = length;
    return 1;
}

// Nothing is compared here, so the result is 1 or -1, never 0. The set passed in must not be the
// one already held under key, because Slot deletes that one before the new pointer is stored.
int QvrfpAttr::SetCA(std::int32_t key, QvrfpAttr* set)
{
    QvrfpAttrEntry* slot = Slot(key, QvrfpAttrEntry::kSet);
    if (slot == nullptr) {
        delete set;
        return -1;
    }
    slot->value.set = set;
    return 1;
}

// The same ownership rule as SetCA: a list already stored under key must not be passed in again.
int QvrfpAttr::SetCAL(std::int32_t key, QvrfpAttrList* list)
{
    QvrfpAttrEntry* slot = Slot(key, QvrfpAttrEntry::kList);
    if (slot == nullptr) {
        delete list;
        return -1;
    }
    slot->value.list = list;
    return 1;
}

int QvrfpAttr::GetI(std::int32_t key, std::int32_t* out) const
{
    if (out == nullptr)
        return -1;
    const QvrfpAttrEntry* e = Search(key);
    if (e == nullptr)
        return 1;
    if (e->type != QvrfpAttrEntry::kInt)
        return -1;
    *out = e->value.i;
    return 0;
}

// The text still belongs to the entry: the pointer holds only until the key is set to another
// value or removed. Result 0 can come with a null text.
int QvrfpAttr::GetS(std::int32_t key, const char16_t** out) const
{
    if (out == nullptr)
        return -1;
    const QvrfpAttrEntry* e = Search(key);
    if (e == nullptr)
        return 1;
    if (e->type != QvrfpAttrEntry::kString)
        return -1;
    *out = e->value.s;
    return 0;
}

int QvrfpAttr::GetCS(std::int32_t key, QvrfpWStr& out) const
{
    // Clearing first means that a missing key or a wrong type leaves out empty instead of holding
    // an earlier text.
    out.Clear();
    const char16_t* text = nullptr;
    const int r = GetS(key, &text);
    if (r == 0)
        out = text;
    return r;
}

int QvrfpAttr::GetFields(std::int32_t key, QvrfpFieldList& out) const
{
    out.Clear();
    const char16_t* text = nullptr;
    const int r = GetS(key, &text);
    if (r != 0)
        return r;
    SplitFields(out, text, u',', u'"', u'\n');
    return 0;
}

int QvrfpAttr::Read(QvrfpStream& stream, int scan)
{
    return ReadNested(stream, scan, 0);
}

// Entries are stored through the setters, so a key that occurs twice in the data ends up once,
// with the later value. A value entry with key 0 is refused by its setter and ends the read with
// 0.
int QvrfpAttr::ReadNested(QvrfpStream& stream, int scan, int depth)
{
    // Nesting is limited, so that data cannot run the reader out of stack.
    if (depth > kQvrfpMaxNesting)
        return 0;
    // A set inside a list comes with scan 0, because the list reader has already consumed its
    // "AS".
    if (scan == 1 && !scanFor(stream, 'A', 'S'))
        return 0;
    for (;;) {
        unsigned char type;
        // The end of the data before "AE" is a cut-off set, not a whole one.
        if (!readByte(stream, &type))
            return 0;
        // The end mark shares its place with the type byte. 'A' is 65 and the value types run from
        // 1 to 9, so the two cannot be confused.
        if (type == 'A') {
            unsigned char e;
            return readByte(stream, &e) && e == 'E' ? 1 : 0;
        }
        std::int32_t key;
        if (!readInt32(stream, &key))
            return 0;
        switch (type) {
        case QvrfpAttrEntry::kInt: {
            std::int32_t v;
            if (!readInt32(stream, &v) || SetI(key, v) < 0)
                return 0;
            break;
        }
        case QvrfpAttrEntry::kString:
        case QvrfpAttrEntry::kBlock: {
            std::int32_t n;
            if (!readInt32(stream, &n))
                return 0;
            std::vector<unsigned char> bytes;
            // A zero or negative length reads no bytes; it becomes an empty block or a null text.
            if (n > 0 && !readBlock(stream, n, &bytes))
                return 0;
            int r;
            if (type == QvrfpAttrEntry::kBlock) {
                r = SetM(key, bytes.data(), n > 0 ? n : 0);
            } else if (n <= 0) {
                r = SetS(key, nullptr);
            } else {
                // The text is ended here whatever the data holds; an odd
                // last byte is dropped.
                std::vector<char16_t> text(bytes.size() / 2 + 1, u'\0');
                // Two bytes form one unit, low byte first. For 41 00 42 00 00 00 the vector has 6
                // / 2 + 1 = 4 units: 'A', 'B', the stored NUL and the added one. SetS then keeps
                // the text up to the first NUL.
                for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                    text[i / 2] = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
                r = SetS(key, text.data());
            }
            if (r < 0)
                return 0;
            break;
        }
        case QvrfpAttrEntry::kSet: {
            QvrfpAttr* nested = new QvrfpAttr;
            const int ok = nested->ReadNested(stream, 1, depth + 1);
            // SetCA runs before ok is looked at, so the nested set has an owner even when its read
            // failed, and what it did read stays reachable.
            if (SetCA(key, nested) < 0 || !ok)
                return 0;
            break;
        }
        case QvrfpAttrEntry::kList: {
            QvrfpAttrList* nested = new QvrfpAttrList;
            const int ok = nested->ReadNested(stream, depth + 1);
            if (SetCAL(key, nested) < 0 || !ok)
                return 0;
            break;
        }
        default:
            break;  // a type without a value
        }
    }
}

// Output goes straight to the stream, so a failure midway leaves the part already written there.
int QvrfpAttr::Write(QvrfpStream& stream, const std::int32_t* exclude) const
{
    if (!stream.IsWritable() || stream.Write("AS", 2) != 1)
        return 0;
    for (int i = 0; i < Count(); ++i) {
        const QvrfpAttrEntry* e = At(i);
        if (e->key == 0)
            return 0;
        // Entries with negative keys live only in memory and are left out of the data, as are the
        // excluded ones. The same exclusion list is handed to nested sets and lists, so a key is
        // left out at every level.
        if (e->key < 0 || excluded(exclude, e->key))
            continue;
        const unsigned char type = e->type;
        if (stream.Write(&type, 1) != 1 || !writeInt32(stream, e->key))
            return 0;
        bool ok = true;
        switch (e->type) {
        case QvrfpAttrEntry::kInt:
            ok = writeInt32(stream, e->value.i);
            break;
        case QvrfpAttrEntry::kString: {
            if (e->value.s == nullptr) {
                ok = writeInt32(stream, 0);
                break;
            }
            // The NUL is counted in the length: "AB" is 3 units and is written as length 6
            // followed by 41 00 42 00 00 00.
            const std::size_t units = qvr::u16len(e->value.s) + 1;
            std::vector<unsigned char> bytes(units * 2);
            for (std::size_t k = 0; k < units; ++k) {
                bytes[2 * k] = static_cast<unsigned char>(e->value.s[k]);
                bytes[2 * k + 1] = static_cast<unsigned char>(e->value.s[k] >> 8);
            }
            // The length field is a signed 32-bit number, so a longer text is refused before the
            // cast could change its value.
            ok = bytes.size() <= INT32_MAX && writeInt32(stream, static_cast<std::int32_t>(bytes.size())) &&
                 stream.Write(bytes.data(), static_cast<int>(bytes.size())) == 1;
            break;
        }
        case QvrfpAttrEntry::kBlock: {
            const std::int32_t n = e->value.m != nullptr && e->size > 0 ? e->size : 0;
            ok = writeInt32(stream, n) && stream.Write(e->value.m, n) == 1;
            break;
        }
        case QvrfpAttrEntry::kSet:
            // The setters accept a null set or list, but the data has no form for one, so such an
            // entry makes the write return 0.
            ok = e->value.set != nullptr && e->value.set->Write(stream, exclude);
            break;
        case QvrfpAttrEntry::kList:
            ok = e->value.list != nullptr && e->value.list->Write(stream, exclude);
            break;
        default:
            break;
        }
        if (!ok)
            return 0;
    }
    return stream.Write("AE", 2);
}

// ---- QvrfpAttrList

QvrfpAttrList::QvrfpAttrList() : m_sets(sizeof(QvrfpAttr*))
{
    m_sets.SetCallbacks(nullptr, sFreeSet, nullptr);
}

QvrfpAttrList::~QvrfpAttrList() = default;

QvrfpAttrList::QvrfpAttrList(const QvrfpAttrList& other) : QvrfpAttrList()
{
    Assign(other);
}

QvrfpAttrList& QvrfpAttrList::operator=(const QvrfpAttrList& other)
{
    Assign(other);
    return *this;
}

int QvrfpAttrList::Assign(const QvrfpAttrList& other)
{
    if (&other == this)
        return 1;
    RemoveAll();
    // Insert makes a deep copy of each set, so the two lists share nothing afterwards.
    for (int i = 0; i < other.Count(); ++i)
        if (Insert(-1, other.At(i)) == nullptr)
            return 0;
    return 1;
}

QvrfpAttr* QvrfpAttrList::At(int i) const
{
    return setAt(m_sets, i);
}

// The returned set stays the property of the list; callers may fill it but must not delete it.
QvrfpAttr* QvrfpAttrList::Insert(int pos, const QvrfpAttr* copy)
{
    QvrfpAttr* set = copy != nullptr ? new QvrfpAttr(*copy) : new QvrfpAttr;
    if (m_sets.Insert(pos, &set, true) == nullptr) {
        delete set;
        return nullptr;
    }
    return set;
}

int QvrfpAttrList::Remove(int pos)
{
    return m_sets.Remove(pos);
}

int QvrfpAttrList::Read(QvrfpStream& stream)
{
    return ReadNested(stream, 0);
}

// Sets and lists both add to the depth: a list read at depth 0 reads its sets at 1, and a list
// inside one of those at 2. The limit therefore covers the whole chain, not each kind by itself.
int QvrfpAttrList::ReadNested(QvrfpStream& stream, int depth)
{
    if (depth > kQvrfpMaxNesting || !scanFor(stream, 'L', 'S'))
        return 0;
    unsigned char b, next;
    // The end of the data before "LE" is a cut-off list (a download that
    // broke off), not a whole one.
    while (readByte(stream, &b)) {
        // Between sets, 'L' and 'A' are significant: an 'L' must begin "LE" and an 'A' must begin
        // "AS", otherwise the read fails. Other bytes are skipped.
        if (b == 'L')
            return readByte(stream, &next) && next == 'E' ? 1 : 0;
        if (b != 'A')
            continue;
        if (!readByte(stream, &next) || next != 'S')
            return 0;
        // The set joins the list before it is read, so a set that breaks off stays in the list
        // with the entries it got.
        QvrfpAttr* set = Insert();
        if (set == nullptr || !set->ReadNested(stream, 0, depth + 1))
            return 0;
    }
    return 0;
}

// The sets are written back to back with nothing between them, each with its own "AS" and "AE",
// and the first failure stops the list.
int QvrfpAttrList::Write(QvrfpStream& stream, const std::int32_t* exclude) const
{
    if (!stream.IsWritable() || stream.Write("LS", 2) != 1)
        return 0;
    for (int i = 0; i < Count(); ++i) {
        const QvrfpAttr* set = At(i);
        if (set == nullptr || !set->Write(stream, exclude))
            return 0;
    }
    return stream.Write("LE", 2);
}
