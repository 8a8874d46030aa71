/*
 * Keeps fixed-size elements side by side in one byte vector: the vector's length is the capacity,
 * and m_count says how many leading slots are in use. Insert, Remove and Move shift whole elements
 * as raw bytes, so an element must stand being moved that way. A pointer from At or Insert holds
 * only until the next change to the array.
 */
#include "webcontrol/ptr_array.h"

#include <cstring>
#include <new>

QvrfpPtrArray::~QvrfpPtrArray()
{
    RemoveAll();
}

void QvrfpPtrArray::SetCallbacks(CreateFn create, FreeFn free, void* ctx)
{
    m_create = create;
    m_free = free;
    m_ctx = ctx;
}

void* QvrfpPtrArray::At(int i)
{
    return i >= 0 && i < m_count ? m_bytes.data() + static_cast<std::size_t>(i) * m_size : nullptr;
}

const void* QvrfpPtrArray::At(int i) const
{
    return const_cast<QvrfpPtrArray*>(this)->At(i);
}

void* QvrfpPtrArray::Insert(int pos, const void* src, bool roundUp)
{
    if (pos < 0 || pos > m_count)
        pos = m_count;
    const std::size_t need = static_cast<std::size_t>(m_count) + 1;
    if (need > Capacity()) {
        // Rounded up, a need of 11 gives room for 20, while a need of 10 stays at 10.
        const std::size_t cap = roundUp ? (need + 9) / 10 * 10 : need;
        try {
            m_bytes.resize(cap * m_size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    unsigned char* at = m_bytes.data() + static_cast<std::size_t>(pos) * m_size;
    std::memmove(at + m_size, at, (static_cast<std::size_t>(m_count) - pos) * m_size);
    std::memset(at, 0, m_size);
    if (src != nullptr)
        std::memcpy(at, src, m_size);
    ++m_count;
    // The element is already counted when the callback runs; a refusal closes the gap and takes
    // the count back.
    if (m_create != nullptr && !m_create(at, m_ctx)) {
        std::memmove(at, at + m_size, (static_cast<std::size_t>(m_count) - pos - 1) * m_size);
        --m_count;
        return nullptr;
    }
    return at;
}

int QvrfpPtrArray::Remove(int pos)
{
    void* at = At(pos);
    if (at == nullptr)
        return 0;
    if (m_free != nullptr && !m_free(at, m_ctx))
        return 0;
    unsigned char* p = static_cast<unsigned char*>(at);
    std::memmove(p, p + m_size, (static_cast<std::size_t>(m_count) - pos - 1) * m_size);
    --m_count;
    return 1;
}

int QvrfpPtrArray::RemoveAll()
{
    // Backwards, so that a removal never shifts an element still to be visited, even when others
    // are refused.
    for (int i = m_count - 1; i >= 0; --i)
        Remove(i);
    return m_count == 0 ? 1 : 0;
}

int QvrfpPtrArray::Move(int from, int to)
{
    if (At(from) == nullptr || At(to) == nullptr)
        return 0;
    if (from == to)
        return 1;
    // Moving 1 to 3 saves element 1, shifts 2 and 3 down, then writes it at 3.
    std::vector<unsigned char> held(m_size);
    unsigned char* base = m_bytes.data();
    std::memcpy(held.data(), base + from * m_size, m_size);
    if (from < to)
        std::memmove(base + from * m_size, base + (from + 1) * m_size, (to - from) * m_size);
    else
        std::memmove(base + (to + 1) * m_size, base + to * m_size, (from - to) * m_size);
    std::memcpy(base + to * m_size, held.data(), m_size);
    return 1;
}
