/*
 * Fills an owned UTF-16 string and converts it from and to the system code page.
 */
#include "webcontrol/wstr.h"

#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

void QvrfpWStr::Set(const char16_t* text, std::size_t n)
{
    if (text == nullptr) {
        m_text.clear();
        return;
    }
    // A copy first: text may point into m_text.
    std::u16string copy(text, qvr::u16nlen(text, n));
    m_text.swap(copy);
}

void QvrfpWStr::SetA(const char* ansi)
{
    m_text = ansi != nullptr ? qvr::systemCodePage().decode(ansi) : std::u16string();
}

const char* QvrfpWStr::GetA()
{
    // Kept in a member so that the returned pointer outlives this call.
    m_ansi = qvr::systemCodePage().encode(m_text);
    return m_ansi.c_str();
}
