#include "core/string_list.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/error_record.h"
#include "platform/text/u16string.h"

CRQcSTR::CRQcSTR() { m_list.SetElementSize(static_cast<int>(sizeof(char16_t*))); }

CRQcSTR::~CRQcSTR() { Init(1); }

char16_t*& CRQcSTR::Slot(int i) const { return *static_cast<char16_t**>(m_list.Get(i)); }

void CRQcSTR::Free() {
    m_list.ClearPlain();
    m_list.Init(1);
    std::free(m_pool);
    m_pool = nullptr;
    m_capacity = 0;
    m_used = 0;
}

int CRQcSTR::SetBufferMax(int n) {
    if (n <= 0 || n < m_capacity) return 0;
    std::int64_t grown = static_cast<std::int64_t>(n) / 8 * 16 + 16;
    int capacity = grown > kMaxPool ? kMaxPool : static_cast<int>(grown);
    char16_t* pool = nullptr;
    if (n <= kMaxPool)
        pool = static_cast<char16_t*>(std::malloc(static_cast<std::size_t>(capacity) * sizeof(char16_t) + 2 * kSpare));
    if (!pool) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"BufferSize = %d", capacity);
        return -1;
    }
    if (m_used > 0) std::memcpy(pool, m_pool, static_cast<std::size_t>(m_used) * sizeof(char16_t));
    for (int k = 0; k < m_list.GetCount(); ++k) {
        char16_t*& p = Slot(k);
        if (p) p = pool + (p - m_pool);
    }
    std::free(m_pool);
    m_pool = pool;
    m_capacity = capacity;
    return 0;
}

char16_t* CRQcSTR::AppendSpace(std::size_t pending, std::size_t more, std::size_t* room) {
    const std::size_t need = static_cast<std::size_t>(m_used) + pending + more + 1;
    if (pending + more < pending || need > static_cast<std::size_t>(kMaxPool)) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"BufferSize = %d", kMaxPool);
        return nullptr;
    }
    if (static_cast<int>(need) > m_capacity) {
        // The pending characters move with the pool as if they were used.
        m_used += static_cast<int>(pending);
        const int r = SetBufferMax(static_cast<int>(need));
        m_used -= static_cast<int>(pending);
        if (r != 0) return nullptr;
    }
    if (room) *room = static_cast<std::size_t>(m_capacity - m_used) - 1;
    return m_pool + m_used;
}

int CRQcSTR::Insert(int i, const char16_t* text, int n) {
    if (i < 0) return -1;
    if (InPool(text)) {
        // The pool may move while it grows: work from a copy.
        char16_t* copy = qvr::u16dup(text);
        if (!copy) return -1;
        int r = Insert(i, copy, n);
        std::free(copy);
        return r;
    }
    std::size_t len = 0;
    if (text) {
        len = qvr::u16len(text);
        if (n > 0 && static_cast<std::size_t>(n) < len) len = static_cast<std::size_t>(n);
    }
    return Store(i, text, len);
}

int CRQcSTR::AddCountedCopy(const char16_t* text, std::size_t length) {
    // The pool may move while it grows: work from a copy.
    char16_t* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (!copy) return -1;
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    int r = Store(GetCount(), copy, length);
    std::free(copy);
    return r;
}

int CRQcSTR::Store(int i, const char16_t* text, std::size_t len) {
    if (text) {
        // The pool is grown before the slot exists, so that a failure
        // leaves the list as it was.
        std::size_t need = static_cast<std::size_t>(m_used) + len + 1;
        if (need > static_cast<std::size_t>(kMaxPool)) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"BufferSize = %d", kMaxPool);
            return -1;
        }
        if (static_cast<int>(need) > m_capacity && SetBufferMax(static_cast<int>(need)) != 0) return -1;
    }
    // Appending needs none of the array's hooks: its entries are plain
    // pointers.
    void* slot = i == m_list.GetCount() ? m_list.AppendPlain() : m_list.Insert(i);
    if (!slot) return -1;
    if (text) {
        char16_t* dst = m_pool + m_used;
        std::memcpy(dst, text, len * sizeof(char16_t));
        dst[len] = 0;
        m_used += static_cast<int>(len) + 1;
        *static_cast<char16_t**>(slot) = dst;
    }
    return 0;
}

int CRQcSTR::Set(int i, const char16_t* text) {
    if (i < 0 || i >= GetCount()) return -1;
    if (InPool(text)) {
        char16_t* copy = qvr::u16dup(text);
        if (!copy) return -1;
        int r = Set(i, copy);
        std::free(copy);
        return r;
    }
    // Room for the new text once the old one is gone, so that the old
    // entry survives a failure.
    if (text) {
        const char16_t* old = Slot(i);
        std::size_t need = static_cast<std::size_t>(m_used) + qvr::u16len(text) + 1;
        if (old) need -= qvr::u16len(old) + 1;
        if (need > static_cast<std::size_t>(kMaxPool)) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"BufferSize = %d", kMaxPool);
            return -1;
        }
        if (static_cast<int>(need) > m_capacity && SetBufferMax(static_cast<int>(need)) != 0) return -1;
    }
    if (Delete(i) != 0) return -1;
    return Insert(i, text, -1);
}

int CRQcSTR::Delete(int i) {
    if (i < 0 || i >= GetCount()) return -1;
    char16_t* p = Slot(i);
    if (p) {
        int removed = static_cast<int>(qvr::u16len(p)) + 1;
        char16_t* after = p + removed;
        std::memmove(p, after, static_cast<std::size_t>((m_pool + m_used) - after) * sizeof(char16_t));
        for (int k = 0; k < GetCount(); ++k) {
            char16_t*& q = Slot(k);
            if (q && q > p) q -= removed;
        }
        m_used -= removed;
    }
    return m_list.Delete(i);
}

int CRQcSTR::Search(int from, const char16_t* text) const {
    if (!text) return -1;
    for (int k = from < 0 ? 0 : from; k < GetCount(); ++k) {
        const char16_t* s = Get(k);
        if (s && qvr::u16cmp(s, text) == 0) return k;
    }
    return -1;
}

void CRQcSTR::Swap(CRQcSTR& other) noexcept {
    if (&other == this) return;
    // Both entry arrays are plain arrays of pointers (no hooks, no free
    // callback), so their buffers change owners as they are.
    std::swap(m_list.m_elementSize, other.m_list.m_elementSize);
    std::swap(m_list.m_buffer, other.m_list.m_buffer);
    std::swap(m_list.m_count, other.m_list.m_count);
    std::swap(m_list.m_capacity, other.m_list.m_capacity);
    std::swap(m_list.m_scratch, other.m_list.m_scratch);
    std::swap(m_pool, other.m_pool);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_used, other.m_used);
}

int CRQcSTR::Assign(const CRQcSTR& src) {
    if (&src == this) return 0;
    Init(0);
    const int n = src.GetCount();
    if (SetBufferMax(src.m_used) != 0) return -1;
    if (n > 0 && m_list.SetCountMax(n, 0) != 0) return -1;
    // The pool is copied whole and every entry keeps its place in it.
    if (src.m_used > 0) std::memcpy(m_pool, src.m_pool, static_cast<std::size_t>(src.m_used) * sizeof(char16_t));
    m_used = src.m_used;
    for (int k = 0; k < n; ++k) {
        const char16_t* text = src.Get(k);
        *static_cast<char16_t**>(m_list.AppendPlain()) = text ? m_pool + (text - src.m_pool) : nullptr;
    }
    return 0;
}

int CRQcSTR::Append(const CRQcSTR& src) {
    std::int64_t want = static_cast<std::int64_t>(m_used) + src.m_used;
    if (want > kMaxPool || SetBufferMax(static_cast<int>(want)) != 0) return -1;
    int n = src.GetCount();  // appending a list to itself copies its entries once
    for (int k = 0; k < n; ++k)
        if (Insert(GetCount(), src.Get(k), -1) != 0) return -1;
    return 0;
}
