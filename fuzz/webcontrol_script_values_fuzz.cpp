// Fuzz target for the page container's conversion of page-script values
// into the web control's Variants, and their way into the control's
// members (which convert them to the types they want).
//
// Input: one byte choosing the value's type (double, 64-bit integer,
// unsigned, bool, float, text), then its bytes (a number's little-endian
// bytes; text as UTF-16LE).
//
// A number becomes an integer only when it is whole and within the 32-bit
// range, and then it keeps its value.
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/qvrfphost/script_values.h"
#include "webcontrol/qvrfp_control.h"

namespace {

constexpr const char* kTarget = "webcontrol_script_values";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    fuzz::Reader r{data, size};
    const std::uint8_t kind = r.byte() % 6;
    QVariant in;
    double number = NAN;
    switch (kind) {
    case 0: in = QVariant(number = r.value<double>()); break;
    case 1: {
        const qlonglong v = r.value<qlonglong>();
        in = QVariant(v);
        number = static_cast<double>(v);
        break;
    }
    case 2: {
        const unsigned v = r.value<unsigned>();
        in = QVariant(v);
        number = v;
        break;
    }
    case 3: in = QVariant((r.byte() & 1) != 0); break;
    case 4: in = QVariant(r.value<float>()); number = in.toDouble(); break;
    default: {
        QString s;
        for (std::size_t i = r.at; i + 1 < size; i += 2)
            s.append(QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8)));
        in = QVariant(s);
        break;
    }
    }
    const qvr::Variant v = QvrfpFromScript(in);
    if (kind <= 2 || kind == 4) {
        if (v.Type() == qvr::VarType::I4)
            fuzz::Require(static_cast<double>(v.I4()) == number, kTarget, "an integer keeps the number's value");
        else
            fuzz::Require(v.Type() == qvr::VarType::R8, kTarget, "a number stays a number");
    }
    (void)QvrfpToScript(v);

    // Into every member that takes one value: each converts it or refuses
    // it; none is bound (no library), so nothing else happens.
    auto* control = new QvrfpControl("");
    const qvr::Variant args[1] = {v};
    for (qvr::DISPID id : {QvrfpControl::kDispFileName, QvrfpControl::kDispZoom, QvrfpControl::kDispData,
                           QvrfpControl::kDispStyle})
        control->Invoke(id, qvr::DISPATCH_PROPERTYPUT, args, nullptr);
    for (qvr::DISPID id : {QvrfpControl::kDispSetScaleMode, QvrfpControl::kDispQvrEraInfo})
        control->Invoke(id, qvr::DISPATCH_METHOD, args, nullptr);
    control->Release();
    return 0;
}
