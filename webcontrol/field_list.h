// QvrfpFieldList: the fields of one delimited-text record.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "webcontrol/wstr.h"

class QvrfpFieldList {
public:
    void Clear() { m_fields.clear(); }
    int Count() const { return static_cast<int>(m_fields.size()); }
    // Field i; "" when i is out of range or the field is empty.
    const char16_t* Get(int i) const;
    // Inserts a copy of text (only its first n units when n is not npos)
    // at pos (appended when pos is out of range); its index.
    int Insert(int pos, const char16_t* text, std::size_t n = std::u16string::npos);
    int Add(const char16_t* text, std::size_t n = std::u16string::npos) { return Insert(-1, text, n); }

private:
    std::vector<QvrfpWStr> m_fields;
};
