#include "tools/qvrfphost/script_values.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>

using qvr::Variant;

namespace {

constexpr double kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();

Variant fromNumber(double d)
{
    // The range is checked before the cast: a cast of a double outside it
    // (or of NaN) has no defined result.
    if (std::isfinite(d) && d >= kIntMin && d <= kIntMax && d == std::trunc(d))
        return Variant::FromI4(static_cast<std::int32_t>(d));
    return Variant::FromR8(d);
}

}  // namespace

Variant QvrfpFromScript(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: return Variant::FromI4(v.toInt());
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return fromNumber(v.toDouble());
    case QMetaType::Double:
    case QMetaType::Float:
        return fromNumber(v.toDouble());
    case QMetaType::Bool: return Variant::FromBool(v.toBool());
    default: {
        const QString s = v.toString();
        return Variant::FromStr(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                                    static_cast<std::size_t>(s.size())));
    }
    }
}

QVariant QvrfpToScript(const Variant& v)
{
    switch (v.Type()) {
    case qvr::VarType::I4: return v.I4();
    case qvr::VarType::R8: return v.R8();
    case qvr::VarType::Bool: return v.BoolValue() != 0;
    case qvr::VarType::Str: return QString::fromUtf16(v.Str().c_str(), static_cast<qsizetype>(v.Str().size()));
    default: return {};
    }
}
