// The EAN/UPC family: encoders, sizes and drawing.
#include "render/barcode/upcean.h"

#include <cstring>

#include "render/barcode/bar_draw.h"

namespace {

// Widths in modules of the number sets, four elements per digit.
// Source: ISO/IEC 15420 (EAN/UPC bar code symbology), the table of the
// number sets A, B and C. Set A (odd parity) and set C (right half) have
// the same widths, set A starting with a space and set C with a bar; set B
// (even parity) is set C read backwards.
constexpr unsigned char kSetA[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};
constexpr unsigned char kSetB[10][4] = {
    {1, 1, 2, 3}, {1, 2, 2, 2}, {2, 2, 1, 2}, {1, 1, 4, 1}, {2, 3, 1, 1},
    {1, 3, 2, 1}, {4, 1, 1, 1}, {2, 1, 3, 1}, {3, 1, 2, 1}, {2, 1, 1, 3},
};

// The characters 1 and 7, and 2 and 8, are the pairs a reader confuses
// most easily; their edges are moved by 3 (0.03 mm, about a thirteenth of
// a module) to keep them apart: the value is added to the first and third
// element and taken from the second and fourth in sets A and C, the other
// way round in set B. A digit stays 231 wide.
constexpr int kEdgeShift[10] = {0, 3, 3, 0, 0, 0, 0, -3, -3, 0};

constexpr int kModule = 33;

// Parity of the six left digits of EAN-13 by the leading digit, 1 = set B.
// Source: ISO/IEC 15420, the table of the number sets that code the
// leading digit of EAN-13.
constexpr unsigned char kEan13Parity[10][6] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0}, {0, 1, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1}, {0, 1, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 0}, {0, 1, 1, 0, 1, 0},
};

// Parity of the six UPC-E digits of number system 0 by the check digit,
// 1 = set B (even); number system 1 uses the complement.
// Source: ISO/IEC 15420, the UPC-E parity table for the check digit.
constexpr unsigned char kUpceParity[10][6] = {
    {1, 1, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0}, {1, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 1}, {1, 0, 1, 1, 0, 0},
    {1, 0, 0, 1, 1, 0}, {1, 0, 0, 0, 1, 1}, {1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 0, 1}, {1, 0, 0, 1, 0, 1},
};

enum Set { kA, kB, kC };

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when the first n characters of data exist and are digits.
bool leadingDigits(const char* data, int n)
{
    if (data == nullptr)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(data[i]))
            return false;  // also stops at the terminating NUL
    }
    return true;
}

// Modulo-10 check digit with weights 3 and 1, the rightmost digit
// weighing 3 (the GS1 check digit of ISO/IEC 15420).
char checkDigit(const char* digits, int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int weight = ((n - 1 - i) % 2 == 0) ? 3 : 1;
        sum += weight * (digits[i] - '0');
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool addDigit(RQcBarElements* e, char digit, Set set)
{
    const int d = digit - '0';
    const unsigned char* modules = set == kB ? kSetB[d] : kSetA[d];
    const int shift = set == kB ? -kEdgeShift[d] : kEdgeShift[d];
    for (int i = 0; i < 4; ++i) {
        const int sign = (i % 2 == 0) ? 1 : -1;
        if (!e->add(modules[i] * kModule + sign * shift))
            return false;
    }
    return true;
}

bool addRun(RQcBarElements* e, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!e->add(kModule))
            return false;
    }
    return true;
}

// The JAN-13 symbol of 12 digits and the check digit, with the given
// trailing quiet zone (231 for JAN-13, 363 for UPC-A).
int encode13(const char* digits12, RQcBarElements* e, char* check, int trailingQuiet)
{
    const char c = checkDigit(digits12, 12);
    e->clear();
    bool ok = e->add(363) && addRun(e, 3);
    const unsigned char* parity = kEan13Parity[digits12[0] - '0'];
    for (int i = 1; i < 7; ++i)
        ok = ok && addDigit(e, digits12[i], parity[i - 1] ? kB : kA);
    ok = ok && addRun(e, 5);
    for (int i = 7; i < 12; ++i)
        ok = ok && addDigit(e, digits12[i], kC);
    ok = ok && addDigit(e, c, kC) && addRun(e, 3) && e->add(trailingQuiet);
    if (!ok)
        return -1;
    if (check)
        *check = c;
    return 0;
}

SIZE oriented(int width, int height, int orientation)
{
    if (orientation == 1 || orientation == 3)
        return SIZE{height, width};
    return SIZE{width, height};
}

}  // namespace

int RQcEncJAN13(const char* data, RQcBarElements* elements, char* check)
{
    if (elements == nullptr || !leadingDigits(data, 12))
        return -1;
    return encode13(data, elements, check, 231);
}

int RQcEncUPCA(const char* data, RQcBarElements* elements, char* check)
{
    if (elements == nullptr || !leadingDigits(data, 11))
        return -1;
    char digits[12];
    digits[0] = '0';
    std::memcpy(digits + 1, data, 11);
    return encode13(digits, elements, check, 363);
}

int RQcEncJAN8(const char* data, RQcBarElements* e, char* check)
{
    if (e == nullptr || !leadingDigits(data, 7))
        return -1;
    const char c = checkDigit(data, 7);
    e->clear();
    bool ok = e->add(231) && addRun(e, 3);
    for (int i = 0; i < 4; ++i)
        ok = ok && addDigit(e, data[i], kA);
    ok = ok && addRun(e, 5);
    for (int i = 4; i < 7; ++i)
        ok = ok && addDigit(e, data[i], kC);
    ok = ok && addDigit(e, c, kC) && addRun(e, 3) && e->add(231);
    if (!ok)
        return -1;
    if (check)
        *check = c;
    return 0;
}

int RQcExpandUPCE(const char* d, char ten[10])
{
    if (ten == nullptr || !leadingDigits(d, 6))
        return -1;
    // Zero-suppressed forms by the last digit (ISO/IEC 15420, conversion of
    // UPC-E to UPC-A); a pattern digit k stands for the k-th UPC-E digit.
    const char* pattern;
    switch (d[5]) {
    case '0':
    case '1':
    case '2':
        pattern = "1260000345";
        break;
    case '3':
        pattern = "1230000045";
        break;
    case '4':
        pattern = "1234000005";
        break;
    default:
        pattern = "1234500006";
        break;
    }
    for (int i = 0; i < 10; ++i)
        ten[i] = pattern[i] == '0' ? '0' : d[pattern[i] - '1'];
    return 0;
}

int RQcEncUPCE(const char* data, RQcBarElements* e, char* check)
{
    // Deliberately stricter than taking any first character: only number
    // systems 0 and 1 have a UPC-E form, so another first character is
    // refused, and number system 1 is encoded with the complemented parity
    // rather than as if it were 0, so that scanners read the digits given.
    if (e == nullptr || data == nullptr || (data[0] != '0' && data[0] != '1') || !leadingDigits(data + 1, 6))
        return -1;
    char upca[11];
    upca[0] = data[0];
    RQcExpandUPCE(data + 1, upca + 1);
    const char c = checkDigit(upca, 11);
    const bool system1 = data[0] == '1';
    const unsigned char* parity = kUpceParity[c - '0'];
    e->clear();
    bool ok = e->add(363) && addRun(e, 3);
    for (int i = 0; i < 6; ++i)
        ok = ok && addDigit(e, data[1 + i], (parity[i] != 0) != system1 ? kB : kA);
    ok = ok && addRun(e, 6) && e->add(363);
    if (!ok)
        return -1;
    if (check)
        *check = c;
    return 0;
}

SIZE RQcSizeJAN13(const char* data, int orientation)
{
    RQcBarElements e;
    return RQcEncJAN13(data, &e, nullptr) == 0 ? oriented(3729, 2657, orientation) : SIZE{0, 0};
}

SIZE RQcSizeJAN8(const char* data, int orientation)
{
    RQcBarElements e;
    return RQcEncJAN8(data, &e, nullptr) == 0 ? oriented(2673, 2197, orientation) : SIZE{0, 0};
}

SIZE RQcSizeUPCA(const char* data, int orientation)
{
    RQcBarElements e;
    return RQcEncUPCA(data, &e, nullptr) == 0 ? oriented(3861, 2657, orientation) : SIZE{0, 0};
}

SIZE RQcSizeUPCE(const char* data, int orientation)
{
    RQcBarElements e;
    return RQcEncUPCE(data, &e, nullptr) == 0 ? oriented(2409, 2657, orientation) : SIZE{0, 0};
}

namespace {

using qvr::barcode::barEdge;
using qvr::barcode::DigitFonts;
using qvr::barcode::fillArea;
using qvr::barcode::Frame;
using qvr::barcode::SolidBrush;

// One human-readable character: its place in 0.01 mm from the symbol's
// start edge and whether it takes the small font.
struct DigitPlace {
    char character;
    int offset;
    bool small;
};

struct EanLayout {
    int length;         // natural size, 0.01 mm
    int height;
    bool (*isLong)(int element);  // bars that reach further down with the digits shown
    bool bottomAligned;           // UPC: cells stand on the bottom edge, always drawn
    DigitPlace digits[13];
    int digitCount;
};

bool longJan13(int i)
{
    return i == 1 || i == 3 || i == 29 || i == 31 || i == 57 || i == 59;
}
bool longJan8(int i)
{
    return i == 1 || i == 3 || i == 21 || i == 23 || i == 41 || i == 43;
}
bool longUpca(int i)
{
    return i <= 7 || i == 29 || i == 31 || i >= 53;
}
bool longUpce(int i)
{
    return i <= 3 || i >= 29;
}

// Adds count characters from text at offsets first, first + 231, ...
void place(EanLayout* layout, const char* text, int count, int first, bool small = false)
{
    for (int i = 0; i < count; ++i)
        layout->digits[layout->digitCount++] = DigitPlace{text[i], first + 231 * i, small};
}

int drawEan(CDC* device, const RECT& rect, int orientation, int showDigits, const char* faceName,
            COLORREF barColour, COLORREF digitColour, const RQcBarElements& elements, const EanLayout& layout)
{
    const Frame frame(device, rect, orientation);
    const double along = qvr::barcode::factor(frame.length(), layout.length);
    const double across = qvr::barcode::factor(frame.height(), layout.height);
    const int T = frame.height();
    const int margin = barEdge(33, across);
    const int longRaise = barEdge(215, along);
    const int shortRaise = barEdge(397, along);
    {
        SolidBrush brush(device, barColour);
        long long position = 0;
        for (int i = 0; i < elements.count; ++i) {
            const long long next = position + elements.width[i];
            if (RQcBarElements::isBar(i)) {
                const int bottom = showDigits == 1 ? T - (layout.isLong(i) ? longRaise : shortRaise) : T - margin;
                fillArea(device, frame, brush.handle(), barEdge(static_cast<double>(position), along),
                         barEdge(static_cast<double>(next), along), margin, bottom);
            }
            position = next;
        }
    }
    if (showDigits != 1)
        return 0;

    int cellEdge = T;  // the bottom edge for UPC
    if (!layout.bottomAligned) {
        cellEdge = T - static_cast<int>(364 * along);
        if (cellEdge < 0)
            return 0;  // no room for the digits
    }
    DigitFonts fonts(device, faceName, frame.escapement(), digitColour,
                     layout.bottomAligned ? (TA_BOTTOM | TA_LEFT) : (TA_TOP | TA_LEFT));
    const int big = fonts.add(static_cast<int>(along * -364));
    const int small = layout.bottomAligned ? fonts.add(static_cast<int>(along * -291.2)) : big;
    for (int i = 0; i < layout.digitCount; ++i) {
        const DigitPlace& d = layout.digits[i];
        fonts.draw(d.small ? small : big, frame, barEdge(d.offset, along), cellEdge, d.character);
    }
    return 0;
}

}  // namespace

int RQcDrawJAN13(CDC* device, RECT rect, const char* data, int orientation, int showDigits, const char* faceName,
                 COLORREF barColour, COLORREF digitColour)
{
    RQcBarElements e;
    char check = 0;
    if (device == nullptr || RQcEncJAN13(data, &e, &check) != 0)
        return -1;
    EanLayout layout{3729, 2657, longJan13, false, {}, 0};
    place(&layout, data, 1, 0);
    place(&layout, data + 1, 6, 495);
    place(&layout, data + 7, 5, 2013);
    place(&layout, &check, 1, 3168);
    return drawEan(device, rect, orientation, showDigits, faceName, barColour, digitColour, e, layout);
}

int RQcDrawJAN8(CDC* device, RECT rect, const char* data, int orientation, int showDigits, const char* faceName,
                COLORREF barColour, COLORREF digitColour)
{
    RQcBarElements e;
    char check = 0;
    if (device == nullptr || RQcEncJAN8(data, &e, &check) != 0)
        return -1;
    EanLayout layout{2673, 2197, longJan8, false, {}, 0};
    place(&layout, data, 4, 363);
    place(&layout, data + 4, 3, 1419);
    place(&layout, &check, 1, 2112);
    return drawEan(device, rect, orientation, showDigits, faceName, barColour, digitColour, e, layout);
}

int RQcDrawUPCA(CDC* device, RECT rect, const char* data, int orientation, int showDigits, const char* faceName,
                COLORREF barColour, COLORREF digitColour)
{
    RQcBarElements e;
    char check = 0;
    if (device == nullptr || RQcEncUPCA(data, &e, &check) != 0)
        return -1;
    EanLayout layout{3861, 2657, longUpca, true, {}, 0};
    place(&layout, data, 1, 0, true);
    place(&layout, data + 1, 5, 726);
    place(&layout, data + 6, 5, 2013);
    place(&layout, &check, 1, 3696, true);
    return drawEan(device, rect, orientation, showDigits, faceName, barColour, digitColour, e, layout);
}

int RQcDrawUPCE(CDC* device, RECT rect, const char* data, int orientation, int showDigits, const char* faceName,
                COLORREF barColour, COLORREF digitColour)
{
    RQcBarElements e;
    char check = 0;
    if (device == nullptr || RQcEncUPCE(data, &e, &check) != 0)
        return -1;
    EanLayout layout{2409, 2657, longUpce, true, {}, 0};
    place(&layout, data, 1, 0, true);
    place(&layout, data + 1, 6, 495);
    place(&layout, &check, 1, 2178, true);
    return drawEan(device, rect, orientation, showDigits, faceName, barColour, digitColour, e, layout);
}
