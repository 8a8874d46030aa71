// Values between page script and the web control: what Qt WebChannel
// hands over from script (numbers arrive as doubles) becomes a Variant of
// the control's dispatch layer, and a Variant the control gives back
// becomes a value for script.
#pragma once

#include <QVariant>

#include "platform/automation/dispatch.h"

// A whole number within the 32-bit range becomes an integer; any other
// number (fractions, numbers beyond the range, NaN, infinities) stays a
// double, which the control's members refuse where they want an integer.
// Booleans stay booleans; everything else is taken as text.
qvr::Variant QvrfpFromScript(const QVariant& value);
QVariant QvrfpToScript(const qvr::Variant& value);
