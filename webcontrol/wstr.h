// QvrfpWStr: an owned UTF-16 string of the web control. It reads as ""
// when it holds nothing, and converts to and from the system code page
// through a scratch buffer of its own.
#pragma once

#include <cstddef>
#include <string>

class QvrfpWStr {
public:
    QvrfpWStr() = default;
    QvrfpWStr(const char16_t* text) { Set(text); }
    QvrfpWStr(const QvrfpWStr& other) : m_text(other.m_text) {}
    QvrfpWStr& operator=(const QvrfpWStr& other) { return *this = other.c_str(); }
    QvrfpWStr& operator=(const char16_t* text) { Set(text); return *this; }

    // Takes a copy of text (at most n units when n is not npos). text may
    // lie inside this string's own buffer. A null text empties the string.
    void Set(const char16_t* text, std::size_t n = std::u16string::npos);
    // Takes code-page text (null empties the string).
    void SetA(const char* ansi);
    // The text in the system code page; valid until the next call that
    // changes or converts this string.
    const char* GetA();

    const char16_t* c_str() const { return m_text.c_str(); }
    operator const char16_t*() const { return m_text.c_str(); }
    std::size_t Length() const { return m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }
    void Clear() { m_text.clear(); }
    void Append(char16_t c) { m_text.push_back(c); }
    const std::u16string& str() const { return m_text; }

private:
    std::u16string m_text;
    std::string m_ansi;  // scratch of GetA
};
