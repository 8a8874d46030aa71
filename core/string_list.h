// CRQcSTR: list of UTF-16 strings packed into one pool.
//
// Each entry points into the pool or is NULL (no string); no two entries
// share text, so deleting one string moves the later text down. Results:
// 0 success, -1 failure.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>

#include "core/var_array.h"

class CRQcSTR {
public:
    CRQcSTR();
    ~CRQcSTR();
    CRQcSTR(const CRQcSTR&) = delete;

    // Empties the list; flag 1 also frees the pool.
    void Init(int flag = 0) {
        if (flag == 1) {
            Free();
            return;
        }
        // The entries are plain pointers into the pool: emptying the list
        // only clears them.
        m_list.ClearPlain();
        m_used = 0;
    }
    // Room for at least n characters in the pool (strings with their NULs).
    int SetBufferMax(int n);
    // A new entry at i holding text (its first n characters when
    // 0 < n < length); NULL text gives a NULL entry. -1 and nothing stored
    // when the slot or the pool cannot grow. text may lie in this list.
    int Insert(int i, const char16_t* text, int n = -1);
    int Add(const char16_t* text, int n = -1) { return Insert(GetCount(), text, n); }
    // Add of text whose length is known: its first length characters, none
    // of them a NUL (so the same as Add(text) when text[length] is its NUL).
    int AddCounted(const char16_t* text, std::size_t length) {
        if (InPool(text)) return AddCountedCopy(text, length);
        // With room in the pool and in the array, the text goes in at once.
        if (text && length < static_cast<std::size_t>(m_capacity - m_used) && m_list.m_count < m_list.m_capacity) {
            char16_t* dst = m_pool + m_used;
            std::memcpy(dst, text, length * sizeof(char16_t));
            dst[length] = 0;
            m_used += static_cast<int>(length) + 1;
            *static_cast<char16_t**>(m_list.AppendPlain()) = dst;
            return 0;
        }
        return Store(GetCount(), text, length);
    }
    // A string written in place at the end of the pool: AppendSpace gives
    // where it starts, with room for more characters (and a NUL) behind
    // the pending ones already written there, moving those along when the
    // pool grows (NULL when it cannot); *room, when asked for, becomes the
    // characters there are room for from the start (keeping one for the
    // NUL). AppendWritten makes the first length of them the new last
    // entry.
    char16_t* AppendSpace(std::size_t pending, std::size_t more, std::size_t* room = nullptr);
    int AppendWritten(std::size_t length) {
        if (!m_pool || length >= static_cast<std::size_t>(m_capacity - m_used)) return -1;
        void* slot = m_list.AppendPlain();
        if (!slot) return -1;
        char16_t* dst = m_pool + m_used;
        dst[length] = 0;
        m_used += static_cast<int>(length) + 1;
        *static_cast<char16_t**>(slot) = dst;
        return 0;
    }
    // Replaces the existing entry i; -1 for any other index. On failure the
    // old entry stays.
    int Set(int i, const char16_t* text);
    int Delete(int i);
    const char16_t* Get(int i) const {
        void* e = m_list.Get(i);
        return e ? *static_cast<char16_t**>(e) : nullptr;
    }
    const char16_t* operator[](int i) const { return Get(i); }
    int GetCount() const { return m_list.GetCount(); }
    // Used characters of the pool.
    int GetBufferSize() const { return m_used; }
    // First index >= from whose entry equals text; -1 when none.
    int Search(int from, const char16_t* text) const;
    int Search(const char16_t* text) const { return Search(0, text); }
    int SetCountMax(int n, int fill = 0) { return m_list.SetCountMax(n, fill); }
    int Move(int from, int to) { return m_list.Move(from, to); }

    // Exchanges the entries and pools of two lists, copying no text.
    void Swap(CRQcSTR& other) noexcept;

    // Assigning a list to itself keeps its contents.
    CRQcSTR& operator=(const CRQcSTR& src) { Assign(src); return *this; }
    int Assign(const CRQcSTR& src);
    int Append(const CRQcSTR& src);
    int operator+=(const CRQcSTR& src) { return Append(src); }
    int operator+=(const char16_t* text) { return Insert(GetCount(), text, -1); }

private:
    // Whether p points into the pool (its spare characters included).
    bool InPool(const char16_t* p) const {
        return p && m_pool && std::less_equal<const char16_t*>()(m_pool, p) &&
               std::less<const char16_t*>()(p, m_pool + m_capacity + kSpare);
    }
    char16_t*& Slot(int i) const;
    // Init(1): empty, the pool and the entry array freed.
    void Free();
    int AddCountedCopy(const char16_t* text, std::size_t length);
    // Stores len characters of text (not in the pool; NULL: a NULL entry)
    // in a new entry at i.
    int Store(int i, const char16_t* text, std::size_t len);

    // Characters allocated beyond the pool's capacity.
    static constexpr int kSpare = 10;
    // Largest pool capacity.
    static constexpr int kMaxPool = INT_MAX - kSpare;

    CRQcVAR m_list;               // elements: char16_t* into the pool
    char16_t* m_pool = nullptr;
    int m_capacity = 0;           // characters
    int m_used = 0;               // characters, each string with its NUL
};
