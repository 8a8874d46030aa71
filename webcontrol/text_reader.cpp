/*
 * Turns delimited text into lists of fields. The source is either a copied UTF-16 string or a byte
 * stream, and Next hides the difference: it takes a unit from the string, or pulls bytes through
 * NextByte and decodes them by the chosen mode. GetRecord works on those characters one at a time,
 * and the position carries over from one record to the next. OpenString or Attach must come before
 * GetRecord, and each drops the earlier source first.
 */
#include "webcontrol/text_reader.h"

#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "webcontrol/stream.h"

namespace {

constexpr int kEnd = -1;
constexpr char16_t kBlank = u' ';

// One character from one or two code-page bytes; a blank when they do not
// make exactly one UTF-16 character.
int decodeBytes(const qvr::CodePage& page, const unsigned char* bytes, std::size_t n)
{
    char16_t out[4];
    const std::size_t units = page.toUtf16(reinterpret_cast<const char*>(bytes), n, out, 4);
    return units == 1 ? out[0] : kBlank;
}

// EUC-JP's double-byte codes are JIS codes moved up by 0x80: they are
// taken to the Shift_JIS code of Windows code page 932, whatever the
// system code page is.
const qvr::CodePage& shiftJisPage()
{
    const qvr::CodePage* page = qvr::codePageByName("CP932");
    return page != nullptr ? *page : qvr::systemCodePage();
}

bool inRange(int b, int lo, int hi)
{
    return b >= lo && b <= hi;
}

}  // namespace

int QvrfpTextReader::OpenString(const char16_t* text, std::size_t len)
{
    Close();
    if (text == nullptr)
        return 0;
    m_text.assign(text, qvr::u16nlen(text, len));
    m_open = true;
    return 1;
}

int QvrfpTextReader::Attach(QvrfpStream* stream, int mode)
{
    Close();
    if (stream == nullptr || !stream->IsReadable())
        return 0;
    if (mode != kCodePage && mode != kEucJp && mode != kUtf8 && mode != kUtf16Le && mode != kBytes)
        return 0;
    // The stream is only borrowed, so it must outlive its use here. Reading also moves the
    // stream's own position.
    m_stream = stream;
    m_mode = mode;
    m_open = true;
    return 1;
}

void QvrfpTextReader::Close()
{
    m_open = false;
    m_text.clear();
    m_pos = 0;
    m_stream = nullptr;
    m_pushedByte = -1;
}

int QvrfpTextReader::NextByte()
{
    if (m_pushedByte >= 0) {
        const int b = m_pushedByte;
        m_pushedByte = -1;
        return b;
    }
    unsigned char b;
    // Read reports the end as 0 for a file and -1 for memory, and errors as -1; anything but one
    // whole item counts as the end.
    return m_stream->Read(&b, 1, 1) == 1 ? b : kEnd;
}

int QvrfpTextReader::DecodeCodePage(int lead)
{
    const qvr::CodePage& page = qvr::systemCodePage();
    unsigned char bytes[2] = {static_cast<unsigned char>(lead), 0};
    std::size_t n = 1;
    if (page.isLeadByte(bytes[0])) {
        const int trail = NextByte();
        // A lead byte that ends the stream is decoded by itself.
        if (trail != kEnd)
            bytes[n++] = static_cast<unsigned char>(trail);
    }
    return decodeBytes(page, bytes, n);
}

int QvrfpTextReader::DecodeEucJp(int lead)
{
    if (lead < 0x80)
        return DecodeCodePage(lead);
    if (lead != 0x8E && !inRange(lead, 0xA1, 0xFE))
        return kBlank;
    const int second = NextByte();
    if (lead == 0x8E) {
        if (!inRange(second, 0xA1, 0xDF)) {
            // The byte that does not fit is put back to start the next character. At the end of
            // the stream second is -1, which is also the mark for nothing held.
            m_pushedByte = second;
            return kBlank;
        }
        const unsigned char kana = static_cast<unsigned char>(second);
        return decodeBytes(shiftJisPage(), &kana, 1);
    }
    if (!inRange(second, 0xA1, 0xFE)) {
        m_pushedByte = second;
        return kBlank;
    }
    // Two JIS rows share one Shift_JIS lead byte: odd rows take the lower trail bytes, even rows
    // the upper ones. A4 A2 gives j1 0x24 and j2 0x22, hence 82 A0; A5 A2 gives 83 41. The step
    // from 0x1F to 0x20 skips trail byte 0x7F, and the one from 0x70 to 0xB0 skips the lead bytes
    // 0xA0 to 0xDF.
    const int j1 = lead & 0x7F, j2 = second & 0x7F;
    unsigned char sjis[2];
    sjis[0] = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
    sjis[1] = static_cast<unsigned char>(j2 + ((j1 & 1) ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E));
    return decodeBytes(shiftJisPage(), sjis, 2);
}

int QvrfpTextReader::DecodeUtf8(int lead)
{
    if (lead < 0x80)
        return lead;
    int trail;
    int lo = 0x80, hi = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        trail = 1;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        trail = 2;
        if (lead == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (lead == 0xED)
            hi = 0x9F;  // no surrogates
    } else {
        // Nothing after the lead is consumed, so F0 9F 98 80 comes out as four blanks.
        return kBlank;  // a stray or four-byte lead byte
    }
    int c = lead & (trail == 1 ? 0x1F : 0x0F);
    for (int i = 0; i < trail; ++i) {
        const int b = NextByte();
        if (!inRange(b, lo, hi)) {
            m_pushedByte = b;
            return kBlank;
        }
        // Each trail byte adds six bits: E3 81 82 goes from 3 to 0xC1 to 0x3042. The narrowed
        // range holds for the first trail byte only, so it is widened again below.
        c = c << 6 | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return c;
}

int QvrfpTextReader::Next()
{
    if (m_stream == nullptr)
        return m_pos < m_text.size() ? m_text[m_pos++] : kEnd;
    const int b = NextByte();
    if (b == kEnd)
        return kEnd;
    switch (m_mode) {
    case kCodePage:
        return DecodeCodePage(b);
    case kEucJp:
        return DecodeEucJp(b);
    case kUtf8:
        return DecodeUtf8(b);
    case kUtf16Le: {
        const int high = NextByte();
        // A single byte left at the end is dropped as the end of the text.
        return high == kEnd ? kEnd : (b | high << 8);
    }
    default:
        return b;
    }
}

int QvrfpTextReader::GetRecord(QvrfpFieldList& fields)
{
    fields.Clear();
    if (!m_open)
        return 0;
    int c = Next();
    if (c == kEnd)
        return 0;
    bool taken = false;
    for (;;) {
        if (trim && separator != u' ')
            while (c == u' ')
                c = Next();
        if (c == u'\r')
            c = Next();
        // Only a record without fields so far can be an empty line. After a separator the same
        // character closes one more empty field, so "a," followed by a line end gives two fields.
        if (!taken && (c == kEnd || (IsRecordEnd(c) && c != separator)))
            return 1;

        std::u16string field;
        auto append = [&field](char16_t ch) {
            // Characters beyond the limit are still read but not stored, so the parser stays in
            // step with the text.
            if (field.size() < kMaxField)
                field.push_back(ch);
        };
        // A quote of 0 turns quoting off. The mark counts only as the first character of a field;
        // later in an unquoted field it is ordinary text.
        bool quoted = quote != 0 && c == quote;
        if (quoted)
            c = Next();
        bool recordEnded = false;
        for (;;) {
            if (c == kEnd) {
                recordEnded = true;
                break;
            }
            if (c == u'\r') {
                c = Next();
                continue;
            }
            if (quoted) {
                if (c == quote) {
                    // One character past the mark decides its meaning, with CR skipped so that a
                    // closing mark before CR LF still ends the record.
                    do
                        c = Next();
                    while (c == u'\r');
                    if (c == quote) {  // a doubled mark
                        append(quote);
                        c = Next();
                        continue;
                    }
                    if (c == kEnd || IsRecordEnd(c)) {
                        recordEnded = true;
                        break;
                    }
                    if (c == separator)
                        break;
                    append(quote);  // text after the closing mark: open again
                    // c is not consumed here and quoted stays set, so "a"b, keeps reading as a"b,
                    // with the comma as part of the field.
                    continue;
                }
                if (IsRecordEnd(c)) {
                    append(u'\r');
                    append(u'\n');
                } else {
                    append(static_cast<char16_t>(c));
                }
                c = Next();
                continue;
            }
            if (c == separator)
                break;
            if (IsRecordEnd(c)) {
                recordEnded = true;
                break;
            }
            append(static_cast<char16_t>(c));
            c = Next();
        }
        fields.Add(field.c_str(), field.size());
        taken = true;
        if (recordEnded)
            return 1;
        c = Next();
        // Text that ends right after a separator still owes an empty last field.
        if (c == kEnd) {
            fields.Add(u"");
            return 1;
        }
    }
}

int SplitFields(QvrfpFieldList& fields, const char16_t* text, char16_t separator, char16_t quote, char16_t recordEnd,
                char16_t recordEnd2)
{
    fields.Clear();
    if (text == nullptr || *text == 0)
        return 1;
    QvrfpTextReader reader;
    reader.separator = separator;
    reader.quote = quote;
    reader.recordEnd = recordEnd;
    reader.recordEnd2 = recordEnd2;
    if (!reader.OpenString(text))
        return 0;
    // The result can be ignored: text is not empty here, so a first record exists. Later records
    // are left unread, and trim keeps its default.
    reader.GetRecord(fields);
    return 1;
}
