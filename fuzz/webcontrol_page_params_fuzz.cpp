// Fuzz target for the web control's page parameters: the "Style" text with
// its tokens and the numbers of the other parameters, read through a
// property bag of page texts.
//
// Input: UTF-16LE text (an odd last byte is dropped), split at the first
// U+000A: the "Style" value, then one value used for every number
// parameter (Zoom, PrintDialogVersion, ScaleMode).
//
// Only the two style bits can be set by tokens, and the scale mode is 0 or
// 1 whatever the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webcontrol/qvrfp_control.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::size_t cut = text.find(u'\n');
    const std::u16string style = text.substr(0, cut);
    const std::u16string number = cut == std::u16string::npos ? std::u16string() : text.substr(cut + 1);

    int tokens = 0;
    int mode = 17;
    QvrfpApplyStyleText(style.c_str(), &tokens, &mode);
    Require((tokens & ~0x11) == 0);

    QvrfpParamBag bag;
    bag.Set(u"Style", style);
    bag.Set(u"Zoom", number);
    bag.Set(u"PrintDialogVersion", number);
    bag.Set(u"ScaleMode", number);
    auto* control = new QvrfpControl("");
    control->Load(&bag);
    Require((control->StyleValue() & ~0x20011) == 0);
    Require(control->ScaleModeValue() == 0 || control->ScaleModeValue() == 1);
    control->Release();
    return 0;
}
