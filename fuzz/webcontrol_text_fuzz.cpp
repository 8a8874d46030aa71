// Fuzz target for the web control's delimited-text reader.
//
// Input: byte 0 selects the character mode of the byte stream (its value
// modulo 6: 0 code page, 1 EUC-JP, 2 UTF-8, 3 UTF-16LE, 4 single bytes,
// 5 the bytes as UTF-16 text through OpenString); byte 1 the separator
// and quotation mark (low and high half, from ",;\t '\"|x" ), bit 7 of
// byte 0 turns trimming off; the rest is the text.
//
// No field is longer than the reader allows, and reading ends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webcontrol/stream.h"
#include "webcontrol/text_reader.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    static const char16_t kMarks[] = u",;\t '\"|x";
    QvrfpTextReader reader;
    reader.separator = kMarks[data[1] & 7];
    reader.quote = kMarks[(data[1] >> 4) & 7];
    reader.trim = (data[0] & 0x80) == 0;
    const int modes[] = {QvrfpTextReader::kCodePage, QvrfpTextReader::kEucJp, QvrfpTextReader::kUtf8,
                         QvrfpTextReader::kUtf16Le, QvrfpTextReader::kBytes};
    const int mode = (data[0] & 0x7F) % 6;
    QvrfpStream in;
    if (mode == 5) {
        std::u16string text((size - 2) / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);
        Require(reader.OpenString(text.data(), text.size()) == 1);
    } else {
        if (size == 2)
            return 0;
        Require(in.OpenBuffer(data + 2, static_cast<int>(size - 2)) == 1);
        Require(reader.Attach(&in, modes[mode]) == 1);
    }
    QvrfpFieldList fields;
    std::size_t records = 0;
    while (reader.GetRecord(fields)) {
        Require(++records <= size);
        for (int i = 0; i < fields.Count(); ++i)
            Require(std::char_traits<char16_t>::length(fields.Get(i)) <= QvrfpTextReader::kMaxField);
    }
    return 0;
}
