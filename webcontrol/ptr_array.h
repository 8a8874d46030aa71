// QvrfpPtrArray: an array of fixed-size elements (4 bytes unless told)
// that the web control's attribute store keeps its entries and sets in.
//
// Inserted elements start zeroed and then go through the creation
// callback; the free callback runs before an element is removed, and a
// removal it refuses does not happen. Asked to round up, the array grows
// in steps of 10 elements.
#pragma once

#include <cstddef>
#include <vector>

class QvrfpPtrArray {
public:
    // Results: nonzero for success. ctx is the one given to SetCallbacks.
    using CreateFn = int (*)(void* element, void* ctx);
    using FreeFn = int (*)(void* element, void* ctx);

    explicit QvrfpPtrArray(std::size_t elementSize = 4) : m_size(elementSize ? elementSize : 1) {}
    ~QvrfpPtrArray();
    QvrfpPtrArray(const QvrfpPtrArray&) = delete;
    QvrfpPtrArray& operator=(const QvrfpPtrArray&) = delete;

    void SetCallbacks(CreateFn create, FreeFn free, void* ctx);

    int Count() const { return m_count; }
    std::size_t Capacity() const { return m_bytes.size() / m_size; }
    std::size_t ElementSize() const { return m_size; }
    // Element i, or null out of range.
    void* At(int i);
    const void* At(int i) const;

    // A new element at pos (appended when pos is out of range): zeroed,
    // then filled from src (when given, ElementSize bytes), then given to
    // the creation callback. Null when the callback refuses (the element
    // is not kept) or memory runs out.
    void* Insert(int pos, const void* src = nullptr, bool roundUp = false);
    // 1 removed; 0 out of range or refused by the free callback.
    int Remove(int pos);
    // Removes every element (each through the free callback; refused ones
    // stay). 1 when the array is empty afterwards.
    int RemoveAll();
    // Moves element from to index to (the others shift); 1 or 0.
    int Move(int from, int to);

private:
    std::size_t m_size;
    int m_count = 0;
    std::vector<unsigned char> m_bytes;
    CreateFn m_create = nullptr;
    FreeFn m_free = nullptr;
    void* m_ctx = nullptr;
};
