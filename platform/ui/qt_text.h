// Texts between the system and its Qt windows, and the control ids the
// windows find their controls by.
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "platform/text/codepage.h"

namespace qvr {

// Code-page text as a Qt text, and back.
inline QString ansiToQt(const std::string& ansi) { return QString::fromStdU16String(systemCodePage().decode(ansi)); }
inline std::string qtToAnsi(const QString& text) { return systemCodePage().encode(text.toStdU16String()); }

// A UTF-16 text as a Qt text; NULL gives the empty text.
inline QString u16ToQt(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }

// Gives a control its dialog id, as its object name (the decimal id).
template <typename W>
W* withId(W* control, int id)
{
    control->setObjectName(QString::number(id));
    return control;
}

}  // namespace qvr
