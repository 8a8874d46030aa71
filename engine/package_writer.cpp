// CRQrcDOCI: the script lines of a print-image package and the entries
// they name.
#include "engine/package_writer.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/date.h"
#include "platform/fs/file_open.h"
#include "platform/text/u16string.h"

namespace {

constexpr char16_t kSeparator = u',';
constexpr char16_t kQuote = u'"';

// A report file as SetReport takes it: a compound file (D0 CF), or a QZ1
// file ("QZ1" in any case) whose first codes are the bytes D0 and CF.
bool isReportFile(const char16_t* path)
{
    // The path comes from the caller, so the file's own bytes decide what it is; its name and
    // extension play no part.
    std::FILE* file = qvr::openFileUtf16(path, "rb", qvr::kOpenRegularOnly);
    if (file == nullptr)
        return false;
    // Nine bytes cover both tests: the signature sits in bytes 0 to 2 and the first two codes in
    // bytes 7 and 8. A shorter file can still pass as a compound file, which needs only two bytes.
    unsigned char head[9] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (n >= 2 && head[0] == 0xD0 && head[1] == 0xCF)
        return true;
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; };
    return n == sizeof head && upper(head[0]) == 'Q' && upper(head[1]) == 'Z' && head[2] == '1' && head[7] == 0xE8 &&
           head[8] == 0x73;
}

}  // namespace

CRQrcDOCI::~CRQrcDOCI()
{
    Reset();
}

void CRQrcDOCI::Reset()
{
    m_script.Set(u"");
    m_fpi.Close();
    m_reportSet = 0;
}

// Takes over reserved on every call, so the caller must not close it afterwards, whatever the
// result.
int CRQrcDOCI::Create(const char16_t* path, const char16_t* comment, std::FILE* reserved)
{
    Reset();
    if (path == nullptr || *path == 0) {
        // The container has not been given the stream yet at this point, so it is closed here or
        // it would leak.
        if (reserved != nullptr)
            std::fclose(reserved);
        return 0;
    }
    if (m_fpi.Create(kSignature, path, 0, 0, reserved) != 1)
        return 0;
    if (comment != nullptr && *comment != 0)
        quotedLine(u"ERROR_COMMENT,", comment);
    CRQcS now;
    CRQcDATE::GetNowTime(now);
    // A later SetDateTime call appends a second line; it does not replace this one.
    SetDateTime(now.GetS());
    ProtectLevel(1);
    return 1;
}

int CRQrcDOCI::Close()
{
    if (!writing())
        return 0;
    // A trailing AddReport clears the flag again, so AddReport without a following SetReport
    // discards the whole package, earlier reports included.
    if (m_reportSet != 1) {
        Reset();
        return 0;
    }
    const char16_t* text = m_script.GetS();
    const std::size_t length = qvr::u16len(text);
    std::vector<unsigned char> bytes;
    bytes.reserve(2 + 2 * length);
    bytes.push_back(0xFF);
    bytes.push_back(0xFE);
    for (std::size_t i = 0; i < length; ++i) {
        // Low byte first, whatever the byte order of the machine, to match the FF FE mark: 'S'
        // (U+0053) becomes 53 00.
        bytes.push_back(static_cast<unsigned char>(text[i] & 0xFF));
        bytes.push_back(static_cast<unsigned char>(text[i] >> 8));
    }
    // A deliberate departure: the script is never shared with an earlier
    // equal entry. The reader takes the last entry as the script, and a
    // shared one would leave some other entry last.
    const int entry = m_fpi.AddEntryData(bytes.data(), static_cast<int>(bytes.size()), 1, 0);
    // The text has been copied into bytes, so the script can go before the result is known; both
    // outcomes below leave the writer empty.
    m_script.Set(u"");
    m_reportSet = 0;
    if (entry != m_fpi.GetCount() - 1 || entry < 0) {
        m_fpi.Close();
        return 0;
    }
    return m_fpi.CloseWrite(0);
}

int CRQrcDOCI::AddReport()
{
    // The line is appended only after both checks pass, so a refused call leaves the script
    // unchanged.
    if (!writing() || m_reportSet != 1 || AddLine(u"AddReport") != 1)
        return 0;
    m_reportSet = 0;
    return 1;
}

// Moves the current report from open to registered. From then on SetReport and SetData refuse
// until AddReport opens the next one, so a report's data has to be set before its report file.
int CRQrcDOCI::SetReport(const char16_t* path)
{
    if (!writing() || m_reportSet != 0 || path == nullptr || *path == 0 || !isReportFile(path))
        return 0;
    const int entry = m_fpi.AddEntryFile(path, 1, 1);
    // The first entry gives "SetReport,#0". If the line fails the entry stays in the container,
    // but the report remains unregistered.
    if (entry < 0 || numberLine(u"SetReport,#%d", entry) != 1)
        return 0;
    m_reportSet = 1;
    return 1;
}

int CRQrcDOCI::SetData(const char16_t* name, CRQcFPB& csv)
{
    if (!writing() || m_reportSet != 0 || name == nullptr || *name == 0)
        return 0;
    const int entry = m_fpi.AddEntry(&csv, 1, 1);
    if (entry < 0)
        return 0;
    // The record is put together in a local string, so a failure halfway leaves no partial line in
    // the script. Name Orders with entry 3 gives SetData,Orders,#3,",","""",2.
    CRQcS line(u"SetData,");
    CRQcS tail;
    // The CSV data's separator (a quoted comma), its quotation mark (a
    // quoted, doubled double quote) and header type 2.
    tail.Format(u",#%d,\",\",\"\"\"\",2", entry);
    if (line.AddQuot(name, kSeparator, kQuote) != 1 || line.Append(tail.GetS()) != 1)
        return 0;
    return AddLine(line.GetS());
}

int CRQrcDOCI::AddEntry(CRQcFPB& bytes)
{
    // Failure is -1 here and not 0, because 0 is a valid entry number.
    return writing() ? m_fpi.AddEntry(&bytes, 1, 1) : -1;
}

int CRQrcDOCI::SetTitle(const char16_t* title)
{
    return quotedLine(u"SetTitle,", title);
}

int CRQrcDOCI::SetDateTime(const char16_t* text)
{
    if (text == nullptr)
        text = u"";
    // The parse is only a check: the text is written as the caller gave it, not in a normalised
    // form.
    if (RQcParseDateTime(text, nullptr) != 1)
        return 0;
    return quotedLine(u"SetDateTime,", text);
}

int CRQrcDOCI::ProtectLevel(int level) { return numberLine(u"ProtectLevel, %d", level); }
int CRQrcDOCI::SetDefaultPrinter(const char16_t* printer) { return quotedLine(u"SetDefaultPrinter,", printer); }
int CRQrcDOCI::SetPrintPaper(const char16_t* paper) { return quotedLine(u"SetPrintPaper,", paper); }
int CRQrcDOCI::SetPrintTray(const char16_t* tray) { return quotedLine(u"SetPrintTray,", tray); }
int CRQrcDOCI::SetPrintPaperOrientation(int orientation) { return numberLine(u"SetPrintPaperOrientation, %d", orientation); }

// Writes two lines, one for each direction of scaling. Only the value 1 counts as TRUE; a 2 is
// written as FALSE.
int CRQrcDOCI::SetPrintZoom(int enlarge, int reduce)
{
    if (AddLine(enlarge == 1 ? u"SetPrintZoomB, TRUE" : u"SetPrintZoomB, FALSE") != 1)
        return 0;
    return AddLine(reduce == 1 ? u"SetPrintZoomS, TRUE" : u"SetPrintZoomS, FALSE");
}

int CRQrcDOCI::SetPrintRange(int from, int to) { return numberLine(u"SetPrintRange,%d,%d", from, to); }
int CRQrcDOCI::SetPrintCopys(int copies) { return numberLine(u"SetPrintCopys,%d", copies); }
int CRQrcDOCI::SetPrintCollate(int collate) { return numberLine(u"SetPrintCollate,%d", collate); }
int CRQrcDOCI::SetPrintDivision(int division) { return numberLine(u"SetPrintDivision,%d", division); }
int CRQrcDOCI::SetPrintOffset(int x, int y) { return numberLine(u"SetPrintOffset,%d,%d", x, y); }

// Does no quoting. Text from outside has to go through quotedLine first, or a comma in it would
// start a new field.
int CRQrcDOCI::AddLine(const char16_t* text)
{
    if (text == nullptr || !writing())
        return 0;
    return m_script.Append(text) == 1 && m_script.Append(u"\r\n") == 1 ? 1 : 0;
}

// The keyword brings its own comma, so only the text is subject to quoting. NULL is treated as
// empty text.
int CRQrcDOCI::quotedLine(const char16_t* keyword, const char16_t* text)
{
    if (!writing())
        return 0;
    CRQcS line(keyword);
    if (line.AddQuot(text != nullptr ? text : u"", kSeparator, kQuote) != 1)
        return 0;
    return AddLine(line.GetS());
}

int CRQrcDOCI::numberLine(const char16_t* format, int a, int b)
{
    // Both numbers are always passed; a format with one placeholder uses a and ignores b. The
    // check that a package is being written is left to AddLine.
    CRQcS line;
    line.Format(format, a, b);
    return AddLine(line.GetS());
}
