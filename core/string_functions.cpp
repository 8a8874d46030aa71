#include "core/string_functions.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/convert.h"
#include "platform/text/numbers.h"
#include "platform/text/u16string.h"

namespace {

// Half-width characters and the full-width characters they become, after
// the relations of Unicode's Halfwidth and Fullwidth Forms block (U+FF00 ..
// U+FFEF) and the <narrow> / <wide> decompositions of the Unicode
// Character Database. A katakana followed by the voiced (U+FF9E) or
// semi-voiced (U+FF9F) sound mark comes before the single katakana, so
// that the first matching row is the composed one. A few symbols take the
// forms Japanese text uses: the quotation mark and apostrophe become the
// right quotation marks, the backslash the yen sign, and the sound marks
// alone the double prime and the degree sign. The blank, '`', '~', U+FF65
// and U+FF70 have no row.
constexpr _RQCS_HTOA_ kHtoA[] = {
    {u"0", 0xFF10, RQCS_HTOA_DIGIT},  // ０
    {u"1", 0xFF11, RQCS_HTOA_DIGIT},  // １
    {u"2", 0xFF12, RQCS_HTOA_DIGIT},  // ２
    {u"3", 0xFF13, RQCS_HTOA_DIGIT},  // ３
    {u"4", 0xFF14, RQCS_HTOA_DIGIT},  // ４
    {u"5", 0xFF15, RQCS_HTOA_DIGIT},  // ５
    {u"6", 0xFF16, RQCS_HTOA_DIGIT},  // ６
    {u"7", 0xFF17, RQCS_HTOA_DIGIT},  // ７
    {u"8", 0xFF18, RQCS_HTOA_DIGIT},  // ８
    {u"9", 0xFF19, RQCS_HTOA_DIGIT},  // ９
    {u"a", 0xFF41, RQCS_HTOA_LATIN},  // ａ
    {u"b", 0xFF42, RQCS_HTOA_LATIN},  // ｂ
    {u"c", 0xFF43, RQCS_HTOA_LATIN},  // ｃ
    {u"d", 0xFF44, RQCS_HTOA_LATIN},  // ｄ
    {u"e", 0xFF45, RQCS_HTOA_LATIN},  // ｅ
    {u"f", 0xFF46, RQCS_HTOA_LATIN},  // ｆ
    {u"g", 0xFF47, RQCS_HTOA_LATIN},  // ｇ
    {u"h", 0xFF48, RQCS_HTOA_LATIN},  // ｈ
    {u"i", 0xFF49, RQCS_HTOA_LATIN},  // ｉ
    {u"j", 0xFF4A, RQCS_HTOA_LATIN},  // ｊ
    {u"k", 0xFF4B, RQCS_HTOA_LATIN},  // ｋ
    {u"l", 0xFF4C, RQCS_HTOA_LATIN},  // ｌ
    {u"m", 0xFF4D, RQCS_HTOA_LATIN},  // ｍ
    {u"n", 0xFF4E, RQCS_HTOA_LATIN},  // ｎ
    {u"o", 0xFF4F, RQCS_HTOA_LATIN},  // ｏ
    {u"p", 0xFF50, RQCS_HTOA_LATIN},  // ｐ
    {u"q", 0xFF51, RQCS_HTOA_LATIN},  // ｑ
    {u"r", 0xFF52, RQCS_HTOA_LATIN},  // ｒ
    {u"s", 0xFF53, RQCS_HTOA_LATIN},  // ｓ
    {u"t", 0xFF54, RQCS_HTOA_LATIN},  // ｔ
    {u"u", 0xFF55, RQCS_HTOA_LATIN},  // ｕ
    {u"v", 0xFF56, RQCS_HTOA_LATIN},  // ｖ
    {u"w", 0xFF57, RQCS_HTOA_LATIN},  // ｗ
    {u"x", 0xFF58, RQCS_HTOA_LATIN},  // ｘ
    {u"y", 0xFF59, RQCS_HTOA_LATIN},  // ｙ
    {u"z", 0xFF5A, RQCS_HTOA_LATIN},  // ｚ
    {u"A", 0xFF21, RQCS_HTOA_LATIN},  // Ａ
    {u"B", 0xFF22, RQCS_HTOA_LATIN},  // Ｂ
    {u"C", 0xFF23, RQCS_HTOA_LATIN},  // Ｃ
    {u"D", 0xFF24, RQCS_HTOA_LATIN},  // Ｄ
    {u"E", 0xFF25, RQCS_HTOA_LATIN},  // Ｅ
    {u"F", 0xFF26, RQCS_HTOA_LATIN},  // Ｆ
    {u"G", 0xFF27, RQCS_HTOA_LATIN},  // Ｇ
    {u"H", 0xFF28, RQCS_HTOA_LATIN},  // Ｈ
    {u"I", 0xFF29, RQCS_HTOA_LATIN},  // Ｉ
    {u"J", 0xFF2A, RQCS_HTOA_LATIN},  // Ｊ
    {u"K", 0xFF2B, RQCS_HTOA_LATIN},  // Ｋ
    {u"L", 0xFF2C, RQCS_HTOA_LATIN},  // Ｌ
    {u"M", 0xFF2D, RQCS_HTOA_LATIN},  // Ｍ
    {u"N", 0xFF2E, RQCS_HTOA_LATIN},  // Ｎ
    {u"O", 0xFF2F, RQCS_HTOA_LATIN},  // Ｏ
    {u"P", 0xFF30, RQCS_HTOA_LATIN},  // Ｐ
    {u"Q", 0xFF31, RQCS_HTOA_LATIN},  // Ｑ
    {u"R", 0xFF32, RQCS_HTOA_LATIN},  // Ｒ
    {u"S", 0xFF33, RQCS_HTOA_LATIN},  // Ｓ
    {u"T", 0xFF34, RQCS_HTOA_LATIN},  // Ｔ
    {u"U", 0xFF35, RQCS_HTOA_LATIN},  // Ｕ
    {u"V", 0xFF36, RQCS_HTOA_LATIN},  // Ｖ
    {u"W", 0xFF37, RQCS_HTOA_LATIN},  // Ｗ
    {u"X", 0xFF38, RQCS_HTOA_LATIN},  // Ｘ
    {u"Y", 0xFF39, RQCS_HTOA_LATIN},  // Ｙ
    {u"Z", 0xFF3A, RQCS_HTOA_LATIN},  // Ｚ
    {u"ｳﾞ", 0x30F4, RQCS_HTOA_KANA},  // ヴ
    {u"ｶﾞ", 0x30AC, RQCS_HTOA_KANA},  // ガ
    {u"ｷﾞ", 0x30AE, RQCS_HTOA_KANA},  // ギ
    {u"ｸﾞ", 0x30B0, RQCS_HTOA_KANA},  // グ
    {u"ｹﾞ", 0x30B2, RQCS_HTOA_KANA},  // ゲ
    {u"ｺﾞ", 0x30B4, RQCS_HTOA_KANA},  // ゴ
    {u"ｻﾞ", 0x30B6, RQCS_HTOA_KANA},  // ザ
    {u"ｼﾞ", 0x30B8, RQCS_HTOA_KANA},  // ジ
    {u"ｽﾞ", 0x30BA, RQCS_HTOA_KANA},  // ズ
    {u"ｾﾞ", 0x30BC, RQCS_HTOA_KANA},  // ゼ
    {u"ｿﾞ", 0x30BE, RQCS_HTOA_KANA},  // ゾ
    {u"ﾀﾞ", 0x30C0, RQCS_HTOA_KANA},  // ダ
    {u"ﾁﾞ", 0x30C2, RQCS_HTOA_KANA},  // ヂ
    {u"ﾂﾞ", 0x30C5, RQCS_HTOA_KANA},  // ヅ
    {u"ﾃﾞ", 0x30C7, RQCS_HTOA_KANA},  // デ
    {u"ﾄﾞ", 0x30C9, RQCS_HTOA_KANA},  // ド
    {u"ﾊﾞ", 0x30D0, RQCS_HTOA_KANA},  // バ
    {u"ﾋﾞ", 0x30D3, RQCS_HTOA_KANA},  // ビ
    {u"ﾌﾞ", 0x30D6, RQCS_HTOA_KANA},  // ブ
    {u"ﾍﾞ", 0x30D9, RQCS_HTOA_KANA},  // ベ
    {u"ﾎﾞ", 0x30DC, RQCS_HTOA_KANA},  // ボ
    {u"ﾊﾟ", 0x30D1, RQCS_HTOA_KANA},  // パ
    {u"ﾋﾟ", 0x30D4, RQCS_HTOA_KANA},  // ピ
    {u"ﾌﾟ", 0x30D7, RQCS_HTOA_KANA},  // プ
    {u"ﾍﾟ", 0x30DA, RQCS_HTOA_KANA},  // ペ
    {u"ﾎﾟ", 0x30DD, RQCS_HTOA_KANA},  // ポ
    {u"ｱ", 0x30A2, RQCS_HTOA_KANA},  // ア
    {u"ｲ", 0x30A4, RQCS_HTOA_KANA},  // イ
    {u"ｳ", 0x30A6, RQCS_HTOA_KANA},  // ウ
    {u"ｴ", 0x30A8, RQCS_HTOA_KANA},  // エ
    {u"ｵ", 0x30AA, RQCS_HTOA_KANA},  // オ
    {u"ｶ", 0x30AB, RQCS_HTOA_KANA},  // カ
    {u"ｷ", 0x30AD, RQCS_HTOA_KANA},  // キ
    {u"ｸ", 0x30AF, RQCS_HTOA_KANA},  // ク
    {u"ｹ", 0x30B1, RQCS_HTOA_KANA},  // ケ
    {u"ｺ", 0x30B3, RQCS_HTOA_KANA},  // コ
    {u"ｻ", 0x30B5, RQCS_HTOA_KANA},  // サ
    {u"ｼ", 0x30B7, RQCS_HTOA_KANA},  // シ
    {u"ｽ", 0x30B9, RQCS_HTOA_KANA},  // ス
    {u"ｾ", 0x30BB, RQCS_HTOA_KANA},  // セ
    {u"ｿ", 0x30BD, RQCS_HTOA_KANA},  // ソ
    {u"ﾀ", 0x30BF, RQCS_HTOA_KANA},  // タ
    {u"ﾁ", 0x30C1, RQCS_HTOA_KANA},  // チ
    {u"ﾂ", 0x30C4, RQCS_HTOA_KANA},  // ツ
    {u"ﾃ", 0x30C6, RQCS_HTOA_KANA},  // テ
    {u"ﾄ", 0x30C8, RQCS_HTOA_KANA},  // ト
    {u"ﾅ", 0x30CA, RQCS_HTOA_KANA},  // ナ
    {u"ﾆ", 0x30CB, RQCS_HTOA_KANA},  // ニ
    {u"ﾇ", 0x30CC, RQCS_HTOA_KANA},  // ヌ
    {u"ﾈ", 0x30CD, RQCS_HTOA_KANA},  // ネ
    {u"ﾉ", 0x30CE, RQCS_HTOA_KANA},  // ノ
    {u"ﾊ", 0x30CF, RQCS_HTOA_KANA},  // ハ
    {u"ﾋ", 0x30D2, RQCS_HTOA_KANA},  // ヒ
    {u"ﾌ", 0x30D5, RQCS_HTOA_KANA},  // フ
    {u"ﾍ", 0x30D8, RQCS_HTOA_KANA},  // ヘ
    {u"ﾎ", 0x30DB, RQCS_HTOA_KANA},  // ホ
    {u"ﾏ", 0x30DE, RQCS_HTOA_KANA},  // マ
    {u"ﾐ", 0x30DF, RQCS_HTOA_KANA},  // ミ
    {u"ﾑ", 0x30E0, RQCS_HTOA_KANA},  // ム
    {u"ﾒ", 0x30E1, RQCS_HTOA_KANA},  // メ
    {u"ﾓ", 0x30E2, RQCS_HTOA_KANA},  // モ
    {u"ﾔ", 0x30E4, RQCS_HTOA_KANA},  // ヤ
    {u"ﾕ", 0x30E6, RQCS_HTOA_KANA},  // ユ
    {u"ﾖ", 0x30E8, RQCS_HTOA_KANA},  // ヨ
    {u"ﾗ", 0x30E9, RQCS_HTOA_KANA},  // ラ
    {u"ﾘ", 0x30EA, RQCS_HTOA_KANA},  // リ
    {u"ﾙ", 0x30EB, RQCS_HTOA_KANA},  // ル
    {u"ﾚ", 0x30EC, RQCS_HTOA_KANA},  // レ
    {u"ﾛ", 0x30ED, RQCS_HTOA_KANA},  // ロ
    {u"ﾜ", 0x30EF, RQCS_HTOA_KANA},  // ワ
    {u"ｦ", 0x30F2, RQCS_HTOA_KANA},  // ヲ
    {u"ﾝ", 0x30F3, RQCS_HTOA_KANA},  // ン
    {u"ｧ", 0x30A1, RQCS_HTOA_KANA},  // ァ
    {u"ｨ", 0x30A3, RQCS_HTOA_KANA},  // ィ
    {u"ｩ", 0x30A5, RQCS_HTOA_KANA},  // ゥ
    {u"ｪ", 0x30A7, RQCS_HTOA_KANA},  // ェ
    {u"ｫ", 0x30A9, RQCS_HTOA_KANA},  // ォ
    {u"ｬ", 0x30E3, RQCS_HTOA_KANA},  // ャ
    {u"ｭ", 0x30E5, RQCS_HTOA_KANA},  // ュ
    {u"ｮ", 0x30E7, RQCS_HTOA_KANA},  // ョ
    {u"ｯ", 0x30C3, RQCS_HTOA_KANA},  // ッ
    {u"ﾞ", 0x2033, RQCS_HTOA_KANA},  // ″
    {u"ﾟ", 0x00B0, RQCS_HTOA_KANA},  // °
    {u"!", 0xFF01, RQCS_HTOA_SYMBOL},  // ！
    {u"\"", 0x201D, RQCS_HTOA_SYMBOL},  // ”
    {u"#", 0xFF03, RQCS_HTOA_SYMBOL},  // ＃
    {u"$", 0xFF04, RQCS_HTOA_SYMBOL},  // ＄
    {u"%", 0xFF05, RQCS_HTOA_SYMBOL},  // ％
    {u"&", 0xFF06, RQCS_HTOA_SYMBOL},  // ＆
    {u"'", 0x2019, RQCS_HTOA_SYMBOL},  // ’
    {u"(", 0xFF08, RQCS_HTOA_SYMBOL},  // （
    {u")", 0xFF09, RQCS_HTOA_SYMBOL},  // ）
    {u"*", 0xFF0A, RQCS_HTOA_SYMBOL},  // ＊
    {u"+", 0xFF0B, RQCS_HTOA_SYMBOL},  // ＋
    {u",", 0xFF0C, RQCS_HTOA_SYMBOL},  // ，
    {u"-", 0xFF0D, RQCS_HTOA_SYMBOL},  // －
    {u".", 0xFF0E, RQCS_HTOA_SYMBOL},  // ．
    {u"/", 0xFF0F, RQCS_HTOA_SYMBOL},  // ／
    {u":", 0xFF1A, RQCS_HTOA_SYMBOL},  // ：
    {u";", 0xFF1B, RQCS_HTOA_SYMBOL},  // ；
    {u"<", 0xFF1C, RQCS_HTOA_SYMBOL},  // ＜
    {u"=", 0xFF1D, RQCS_HTOA_SYMBOL},  // ＝
    {u">", 0xFF1E, RQCS_HTOA_SYMBOL},  // ＞
    {u"?", 0xFF1F, RQCS_HTOA_SYMBOL},  // ？
    {u"@", 0xFF20, RQCS_HTOA_SYMBOL},  // ＠
    {u"[", 0xFF3B, RQCS_HTOA_SYMBOL},  // ［
    {u"\\", 0xFFE5, RQCS_HTOA_SYMBOL},  // ￥
    {u"]", 0xFF3D, RQCS_HTOA_SYMBOL},  // ］
    {u"^", 0xFF3E, RQCS_HTOA_SYMBOL},  // ＾
    {u"_", 0xFF3F, RQCS_HTOA_SYMBOL},  // ＿
    {u"{", 0xFF5B, RQCS_HTOA_SYMBOL},  // ｛
    {u"|", 0xFF5C, RQCS_HTOA_SYMBOL},  // ｜
    {u"}", 0xFF5D, RQCS_HTOA_SYMBOL},  // ｝
    {u"｡", 0x3002, RQCS_HTOA_SYMBOL},  // 。
    {u"｢", 0x300C, RQCS_HTOA_SYMBOL},  // 「
    {u"｣", 0x300D, RQCS_HTOA_SYMBOL},  // 」
    {u"､", 0x3001, RQCS_HTOA_SYMBOL},  // 、
    {nullptr, 0, 0},
};

static_assert(sizeof(kHtoA) / sizeof(kHtoA[0]) == 180, "179 rows and the end row");

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Whitespace as the C library's wide readers skip it.
bool isCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Reads up to k characters of p as "%x" does: blanks, a sign, hex digits.
bool readHexPair(const char16_t* p, std::size_t k, int* value) {
    std::size_t i = 0;
    while (i < k && isCSpace(p[i])) ++i;
    bool negative = false;
    if (i < k && (p[i] == u'+' || p[i] == u'-')) {
        negative = p[i] == u'-';
        ++i;
    }
    int v = 0;
    std::size_t digits = 0;
    for (; i < k && qvr::hexDigitValue(p[i]) >= 0; ++i, ++digits) v = v * 16 + qvr::hexDigitValue(p[i]);
    if (digits == 0) return false;
    *value = negative ? -v : v;
    return true;
}

// Output of rqcsNtoK: refuses to write past the capacity (one unit is kept
// for the NUL).
class NumeralOut {
public:
    NumeralOut(char16_t* dst, std::size_t cap) : dst_(dst), cap_(cap) {}
    void put(char16_t c) {
        if (len_ + 1 < cap_) dst_[len_++] = c;
        else overflow_ = true;
    }
    int finish() {
        if (overflow_) {
            dst_[0] = u'\0';
            return -1;
        }
        dst_[len_] = u'\0';
        return 0;
    }

private:
    char16_t* dst_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool overflow_ = false;
};

constexpr char16_t kFullDigits[10] = {u'０', u'１', u'２', u'３', u'４', u'５', u'６', u'７', u'８', u'９'};
constexpr char16_t kKanjiDigits[10] = {u'〇', u'一', u'二', u'三', u'四', u'五', u'六', u'七', u'八', u'九'};
constexpr char16_t kFormalDigits[10] = {u'〇', u'壱', u'弐', u'参', u'四', u'五', u'六', u'七', u'八', u'九'};
// Units of the places 10, 100 and 1000 within a group of four (index p).
constexpr char16_t kPlaceUnits[4] = {0, u'十', u'百', u'千'};

const char16_t* digitGlyphs(int mode) {
    switch (mode) {
    case RQCS_NTOK_FULLWIDTH:
    case RQCS_NTOK_FULLWIDTH_POSITIONAL: return kFullDigits;
    case RQCS_NTOK_KANJI:
    case RQCS_NTOK_KANJI_UNITS: return kKanjiDigits;
    case RQCS_NTOK_FORMAL:
    case RQCS_NTOK_FORMAL_UNITS: return kFormalDigits;
    default: return nullptr;
    }
}

// The unit of the group of four digits whose lowest exponent is e (4, 8,
// 12); 0 for any other exponent.
char16_t groupUnit(std::size_t e, int mode) {
    switch (e) {
    case 4: return mode == RQCS_NTOK_FORMAL_UNITS ? u'萬' : u'万';
    case 8: return u'億';
    case 12: return u'兆';
    default: return 0;
    }
}

}  // namespace

char16_t* rqcsdup(const char* ansi) {
    if (!ansi) return nullptr;
    return qvr::u16dup(RQcT_AtoW(ansi));
}

char16_t* rqcsdup(const char16_t* text) { return text ? qvr::u16dup(text) : nullptr; }

char* _rqcsdup(const char16_t* text) {
    if (!text) return nullptr;
    const char* a = RQcT_WtoA(text);
    if (!a) return nullptr;
    const std::size_t bytes = std::strlen(a) + 1;
    char* copy = static_cast<char*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, a, bytes);
    return copy;
}

int rqcscmp(const char16_t* a, const char16_t* b) {
    if (a && b) return qvr::u16cmp(a, b);
    return (a || b) ? 1 : 0;
}

int rqcsSearch(const char16_t* text, const char16_t* pattern) {
    if (!text || !pattern || !*text || !*pattern) return 0;
    const std::size_t plen = qvr::u16len(pattern);
    int count = 0;
    for (const char16_t* s = text; *s;) {
        if (qvr::u16ncmp(s, pattern, plen) == 0) {
            ++count;
            s += plen;
        } else {
            ++s;
        }
    }
    return count;
}

double rqatoi(const char16_t* text) {
    if (!text) return RQC_EMPTY_VALUE;
    const char16_t* s = text;
    while (*s == u' ') ++s;
    // The number reader skips the remaining C whitespace itself.
    while (isCSpace(*s)) ++s;
    if (!*s) return RQC_EMPTY_VALUE;
    // Plain short decimals (most numbers in data) are read without
    // measuring the text first.
    {
        double value = 0;
        if (const std::size_t used = qvr::parseShortDecimal(s, &value); used > 0) {
            const char16_t* p = s + used;
            while (*p == u' ') ++p;
            if (*p == 0) return value;
        }
    }
    double value = 0;
    std::size_t used = qvr::parseDouble(s, qvr::u16len(s), &value);
    if (used == 0) return RQC_EMPTY_VALUE;
    s += used;
    while (*s == u' ') ++s;
    return *s ? RQC_EMPTY_VALUE : value;
}

int rqcsAtoX(const char16_t* text, std::int16_t* out, int n) {
    if (!text || !out) return -1;
    int value = 0;
    const char16_t* p = text;
    for (int i = 0; i < n; ++i) {
        std::size_t k = 0;
        while (k < 2 && p[k]) ++k;
        if (k > 0) readHexPair(p, k, &value);
        out[i] = static_cast<std::int16_t>(value);
        p += k;  // stays on the NUL once the text has ended
    }
    return 0;
}

int rqcsIsDigit(const char16_t* text) {
    if (!text) return 0;
    for (const char16_t* s = text; *s; ++s)
        if (!isAsciiDigit(*s)) return 0;
    return 1;
}

int rqcsNtoK(const char16_t* src, char16_t* dst, std::size_t dstCap, int mode) {
    if (!src || !dst || dstCap == 0) return -1;
    NumeralOut out(dst, dstCap);
    const char16_t* glyphs = digitGlyphs(mode);

    if (!glyphs) {
        for (const char16_t* s = src; *s; ++s) out.put(*s);
        return out.finish();
    }

    if (mode == RQCS_NTOK_FULLWIDTH || mode == RQCS_NTOK_KANJI || mode == RQCS_NTOK_FORMAL) {
        for (const char16_t* s = src; *s; ++s) {
            if (isAsciiDigit(*s)) out.put(glyphs[*s - u'0']);
            else if (*s == u',') out.put(u'，');
            else if (*s == u'.') out.put(u'．');
            else out.put(*s);
        }
        return out.finish();
    }

    std::size_t len = 0;
    while (isAsciiDigit(src[len])) ++len;
    bool suppress = false;  // mode 2: the zeros after a digit written with 千
    for (std::size_t i = 0; i < len; ++i) {
        const int d = src[i] - u'0';
        const std::size_t e = len - 1 - i;
        const std::size_t p = e % 4;
        if (mode == RQCS_NTOK_FULLWIDTH_POSITIONAL) {
            if (p == 3) {
                // e >= 3, so the three following characters are digits.
                bool zerosFollow = src[i + 1] == u'0' && src[i + 2] == u'0' && src[i + 3] == u'0';
                if (!zerosFollow) {
                    out.put(glyphs[d]);
                } else {
                    if (d != 0) {
                        out.put(glyphs[d]);
                        out.put(u'千');
                    }
                    suppress = true;
                }
            } else if (!suppress) {
                out.put(glyphs[d]);
            }
            if (p == 0) suppress = false;
        } else if (d != 0) {
            if (p == 0) {
                out.put(glyphs[d]);
            } else {
                if (!(mode == RQCS_NTOK_KANJI_UNITS && d == 1)) out.put(glyphs[d]);
                out.put(kPlaceUnits[p]);
            }
        }
        if (p == 0) {
            if (char16_t unit = groupUnit(e, mode)) {
                // The group is the digits of exponents e .. e + 3 that exist.
                std::size_t first = i >= 3 ? i - 3 : 0;
                bool nonZero = false;
                for (std::size_t j = first; j <= i; ++j) nonZero = nonZero || src[j] != u'0';
                if (nonZero) out.put(unit);
            }
        }
    }
    return out.finish();
}

const _RQCS_HTOA_* rqcsGet_HtoA() { return kHtoA; }

int rqcsHtoA(const char16_t* src, char16_t* dst, std::uint32_t classMask, const char16_t* extra) {
    const _RQCS_HTOA_* table = rqcsGet_HtoA();
    if (!src || !dst || !table) return -1;
    const char16_t* s = src;
    char16_t* d = dst;
    while (*s) {
        const char16_t c = *s;
        if (c >= 0x80 && (c < 0xFF60 || c > 0xFFBF)) {
            *d++ = c;
            ++s;
            continue;
        }
        const _RQCS_HTOA_* row = table;
        std::size_t rowLen = 0;
        for (; row->half; ++row) {
            rowLen = qvr::u16len(row->half);
            if (qvr::u16ncmp(s, row->half, rowLen) == 0) break;
        }
        if (row->half && ((row->charClass & classMask) != 0 || (extra && qvr::u16chr(extra, c)))) {
            *d++ = static_cast<char16_t>(row->full);
            s += rowLen;
        } else {
            *d++ = c;
            ++s;
        }
    }
    *d = u'\0';
    return 0;
}

RECT NormalizeRect(const RECT& rc) {
    RECT r = rc;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

int PtInRect(const RECT& rc, int x, int y) {
    return (rc.left <= x && x <= rc.right && rc.top <= y && y <= rc.bottom) ? 1 : 0;
}
