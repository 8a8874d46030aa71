/*
 * Keeps a record's fields tolerant of bad positions: reading outside the range gives an empty
 * string, inserting outside it appends.
 */
#include "webcontrol/field_list.h"

const char16_t* QvrfpFieldList::Get(int i) const
{
    if (i < 0 || i >= Count())
        return u"";
    return m_fields[static_cast<std::size_t>(i)].c_str();
}

int QvrfpFieldList::Insert(int pos, const char16_t* text, std::size_t n)
{
    if (pos < 0 || pos > Count())
        pos = Count();
    QvrfpWStr field;
    field.Set(text, n);
    m_fields.insert(m_fields.begin() + pos, field);
    return pos;
}
