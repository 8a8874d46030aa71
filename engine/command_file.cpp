// CRQrcCMD::Load: command files, text files of keyword lines that fill the
// run settings in one go.
//
// The file is ANSI text in the system code page, or UTF-16LE or UTF-16BE
// with a byte-order mark. Its records are CSV records (',' and the double
// quote, leading blanks of fields trimmed). A record whose first field is
// empty or begins with "'", "!" or "//" is a comment. Keywords are compared
// without case; the line number of a message counts every record read,
// comments included, from 1.
#include <algorithm>
#include <climits>
#include <cstddef>

#include "core/error_list.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

constexpr unsigned kMessageBadLine = 11002;
constexpr unsigned kMessageUnknownKeyword = 11003;
constexpr unsigned kMessageCannotOpen = 11004;

// What a keyword line did.
enum class Line {
    kDone,
    kBad,          // wrong fields or parameters, or a setter refused them: 11002
    kStoreFailed,  // a setting could not be stored: no message
};

// The fields of one keyword line.
class Fields {
public:
    explicit Fields(const CRQcSTR& record) : m_record(record) {}
    int Count() const { return m_record.GetCount(); }
    // Field i, or NULL when the line has fewer fields.
    const char16_t* Text(int i) const { return m_record.Get(i); }
    // Field i as an integer; 0 when absent or empty.
    int Int(int i) const { return CRQrcCMD::sToInt(Text(i)); }
    bool NonEmpty(int i) const { return Text(i) != nullptr && *Text(i) != 0; }
    // A header type field: absent gives 0, a present one must be 0 .. 2.
    bool HeaderType(int i, int* type) const
    {
        *type = Int(i);
        return *type >= 0 && *type <= 2;
    }

private:
    const CRQcSTR& m_record;
};

bool stored(int result) { return result >= 0; }
Line storedOrFailed(int result) { return result >= 0 ? Line::kDone : Line::kStoreFailed; }
// A data setter or SetItemValue: anything but 0 is a bad line.
Line setterResult(int result) { return result == 0 ? Line::kDone : Line::kBad; }

Line setText(CRQrcCMD& cmd, int code, const Fields& f)
{
    return storedOrFailed(cmd.SetS(code, f.Text(1)));
}

Line setInt(CRQrcCMD& cmd, int code, int value)
{
    return storedOrFailed(cmd.SetI(code, value));
}

// The keywords.

Line title(CRQrcCMD& cmd, const Fields& f) { return setText(cmd, RQRC_CMD_TITLE, f); }

Line fileName(CRQrcCMD& cmd, const Fields& f)
{
    return f.NonEmpty(1) ? setText(cmd, RQRC_CMD_DOCUMENT, f) : Line::kBad;
}

// The printer may be absent: a NULL name stands for the application
// printer.
Line printOut(CRQrcCMD& cmd, const Fields& f)
{
    if (!stored(cmd.SetS(RQRC_CMD_PRINTER, f.Text(1))) || !stored(cmd.SetI(RQRC_CMD_FIRST_PAGE, f.Int(2))))
        return Line::kStoreFailed;
    return setInt(cmd, RQRC_CMD_LAST_PAGE, f.Int(3));
}

Line setDataText(CRQrcCMD& cmd, const Fields& f)
{
    int header = 0;
    if (!f.HeaderType(5, &header))
        return Line::kBad;
    return setterResult(cmd.SetFileCsv(f.Text(1), f.Text(2), f.Text(3), f.Text(4), header));
}

// SetDataDbTable and SetDataDbCommand: a header type in field 4.
template <int (CRQrcCMD::*kSetter)(const char16_t*, const char16_t*, const char16_t*, int)>
Line setDataDb(CRQrcCMD& cmd, const Fields& f)
{
    int header = 0;
    if (!f.HeaderType(4, &header))
        return Line::kBad;
    return setterResult((cmd.*kSetter)(f.Text(1), f.Text(2), f.Text(3), header));
}

Line setDataOracle(CRQrcCMD& cmd, const Fields& f)
{
    return setterResult(cmd.SetDbOracle8i(f.Text(1), f.Text(2), f.Text(3), f.Text(4), f.Text(5)));
}

Line setDataAccessMdb(CRQrcCMD& cmd, const Fields& f)
{
    return setterResult(cmd.SetDbAccessMdb(f.Text(1), f.Text(2), f.Text(3)));
}

Line setItemValue(CRQrcCMD& cmd, const Fields& f)
{
    return setterResult(cmd.SetItemValue(f.Text(1), f.Text(2)));
}

// Bit value 1 enlarges to the paper, bit value 2 reduces to it.
Line printZoom(CRQrcCMD& cmd, const Fields& f)
{
    const int bits = f.Int(1);
    if (!stored(cmd.SetI(RQRC_CMD_REDUCE, (bits & 2) ? 1 : 0)))
        return Line::kStoreFailed;
    return setInt(cmd, RQRC_CMD_ENLARGE, (bits & 1) ? 1 : 0);
}

Line printTray(CRQrcCMD& cmd, const Fields& f) { return setText(cmd, RQRC_CMD_TRAY, f); }
Line printPaper(CRQrcCMD& cmd, const Fields& f) { return setText(cmd, RQRC_CMD_PAPER, f); }

CRQrcCMD::SelectPrinterFunction g_selectPrinter = nullptr;

// The printer becomes the application printer at once; whether it could
// be selected is not asked, and no setting is written.
Line printerName(CRQrcCMD&, const Fields& f)
{
    if (g_selectPrinter != nullptr)
        g_selectPrinter(qvr::systemCodePage().encode(f.Text(1)).c_str());
    return Line::kDone;
}

Line printOutFromDialog(CRQrcCMD& cmd, const Fields&) { return setInt(cmd, RQRC_CMD_PRINT_DIALOG, 1); }

Line printPaperOrientation(CRQrcCMD& cmd, const Fields& f)
{
    const int orientation = f.Int(1);
    return setInt(cmd, RQRC_CMD_ORIENTATION, orientation >= 0 && orientation <= 2 ? orientation : 0);
}

Line printOffsetX(CRQrcCMD& cmd, const Fields& f) { return setInt(cmd, RQRC_CMD_OFFSET_X, f.Int(1)); }
Line printOffsetY(CRQrcCMD& cmd, const Fields& f) { return setInt(cmd, RQRC_CMD_OFFSET_Y, f.Int(1)); }
Line defaultPath(CRQrcCMD& cmd, const Fields& f) { return setText(cmd, RQRC_CMD_DEFAULT_PATH, f); }
Line bitmapPath(CRQrcCMD& cmd, const Fields& f) { return setText(cmd, RQRC_CMD_BITMAP_PATH, f); }

Line zoom(CRQrcCMD& cmd, const Fields& f)
{
    const int value = f.Int(1);
    for (int allowed : {25, 50, 75, 100, 150, 200, 250, 300, -1, -2}) {
        if (value == allowed)
            return setInt(cmd, RQRC_CMD_ZOOM, value);
    }
    return setInt(cmd, RQRC_CMD_ZOOM, 100);
}

// The file gives the window's corners (left, top, right, bottom); the
// setting holds x, y, width and height, as automation stores it and the
// viewer's frame reads it. (A deliberate departure from storing the
// corners as they stand, which made the frame take the right and bottom
// edges for the width and height.)
Line setWindowPos(CRQrcCMD& cmd, const Fields& f)
{
    const int left = f.Int(1), top = f.Int(2);
    const long long width = static_cast<long long>(f.Int(3)) - left;
    const long long height = static_cast<long long>(f.Int(4)) - top;
    const auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    return storedOrFailed(cmd.SetR(RQRC_CMD_WINDOW_RECT, RECT{left, top, clamp(width), clamp(height)}));
}

// The command file's show states and the window's show commands.
Line showWindow(CRQrcCMD& cmd, const Fields& f)
{
    int command = 5;  // show
    switch (f.Int(1)) {
    case 1: command = 1; break;   // normal
    case 2: command = 3; break;   // maximised
    case 3: command = 2; break;   // minimised
    case 11: command = 8; break;  // show without activating
    case 13: command = 6; break;  // minimise
    default: break;
    }
    return setInt(cmd, RQRC_CMD_SHOW_WINDOW, command);
}

Line sectionRepeatStart(CRQrcCMD& cmd, const Fields& f)
{
    const int start = f.Int(1);
    return setInt(cmd, RQRC_REPEAT_START, start < 0 ? 0 : start);
}

Line printDivision(CRQrcCMD& cmd, const Fields& f)
{
    return setInt(cmd, RQRC_CMD_DIVISION, f.Text(1) != nullptr && qvr::u16icmp(f.Text(1), u"TRUE") == 0 ? 1 : 0);
}

Line sortListFile(CRQrcCMD& cmd, const Fields& f) { return setText(cmd, RQRC_CMD_SORT_LIST_FILE, f); }

// A keyword and the field counts it takes (field 0 included): at least
// minimum, and exactly that many when exact.
struct Keyword {
    const char16_t* name;
    int minimum;
    bool exact;
    Line (*apply)(CRQrcCMD&, const Fields&);
};

constexpr int kAny = 1;

constexpr Keyword kKeywords[] = {
    {u"Title", 2, false, title},
    {u"SetWindowTitle", 2, false, title},
    {u"FileName", 2, false, fileName},
    {u"PrintOut", kAny, false, printOut},
    {u"SetDataText", 3, false, setDataText},
    {u"SetDataDbTable", 4, false, setDataDb<&CRQrcCMD::SetDbTable>},
    {u"SetDataDbCommand", 4, false, setDataDb<&CRQrcCMD::SetDbCommand>},
    {u"SetDataOracle", 5, false, setDataOracle},
    {u"SetDataAccessMdb", 3, false, setDataAccessMdb},
    {u"SetItemValue", 3, false, setItemValue},
    {u"PrintZoom", 2, true, printZoom},
    {u"PrintTray", 2, false, printTray},
    {u"PrintPaper", 2, false, printPaper},
    {u"PrinterName", 2, false, printerName},
    {u"PrintOutFromDialog", kAny, false, printOutFromDialog},
    {u"PrintPaperOrientation", 2, false, printPaperOrientation},
    {u"PrintOffsetX", 2, false, printOffsetX},
    {u"PrintOffsetY", 2, false, printOffsetY},
    {u"DefaultPath", 2, true, defaultPath},
    {u"SetDefaultPath", 2, true, defaultPath},
    {u"BitmapPath", 2, true, bitmapPath},
    {u"SetBitmapPath", 2, true, bitmapPath},
    {u"Zoom", 2, true, zoom},
    {u"SetWindowPos", 5, true, setWindowPos},
    {u"ShowWindow", 2, true, showWindow},
    {u"SectionRepeatStart", 2, true, sectionRepeatStart},
    {u"PrintDivision", 2, true, printDivision},
    {u"SortListFile", 2, true, sortListFile},
};

const Keyword* findKeyword(const char16_t* name)
{
    for (const Keyword& k : kKeywords) {
        if (qvr::u16icmp(name, k.name) == 0)
            return &k;
    }
    return nullptr;
}

bool isComment(const CRQcSTR& record)
{
    const char16_t* first = record.Get(0);
    if (record.GetCount() < 1 || first == nullptr || *first == 0)
        return true;
    return first[0] == u'\'' || first[0] == u'!' || (first[0] == u'/' && first[1] == u'/');
}

}  // namespace

void CRQrcCMD::sSetSelectPrinter(SelectPrinterFunction select)
{
    g_selectPrinter = select;
}

CRQrcCMD::SelectPrinterFunction CRQrcCMD::sGetSelectPrinter()
{
    return g_selectPrinter;
}

int CRQrcCMD::Load(const char* path, CRQcERR* errors)
{
    // A command file replaces the whole run settings.
    Init(0);

    // Only a regular file is read: a FIFO or a device named here would be
    // waited on or read for ever, and a folder is no command file.
    CRQcFP stream;
    if (path == nullptr || stream.OpenFile(path, CRQcFP::kReadAnsi, qvr::kOpenRegularOnly) != 0) {
        if (errors != nullptr)
            errors->Add(kMessageCannotOpen, path != nullptr ? path : "");
        return -1;
    }
    stream.SetSkipEofMark(m_skipEofMark);

    // The line number stops at INT_MAX rather than overflowing on a file of
    // more records than that.
    CRQcSTR record;
    for (int line = 1; stream.GetCSV(record) == 0; line += line < INT_MAX ? 1 : 0) {
        if (isComment(record))
            continue;
        const Keyword* keyword = findKeyword(record.Get(0));
        if (keyword == nullptr) {
            if (errors != nullptr)
                errors->Add(kMessageUnknownKeyword, path, line);
            return -1;
        }
        const int count = record.GetCount();
        Line result = Line::kBad;
        if (count >= keyword->minimum && (!keyword->exact || count == keyword->minimum))
            result = keyword->apply(*this, Fields(record));
        if (result == Line::kStoreFailed)
            return -1;
        if (result == Line::kBad) {
            if (errors != nullptr)
                errors->Add(kMessageBadLine, path, line);
            return -1;
        }
    }
    return 0;
}
