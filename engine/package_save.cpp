// CRQrcDOCL: writing the set as a print-image package (SaveImage) and the
// image auto-save of every print run (IsImageAutoSave, ImageAutoSave).
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/convert.h"
#include "core/date.h"
#include "core/temp_file.h"
#include "core/trace_log.h"
#include "engine/command.h"
#include "engine/package_writer.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "engine/tree_access.h"
#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"

namespace {

// Option bits of the auto-save option (also for every SaveImage).
enum : int {
    kWritePrinter = 0x1,
    kWriteRange = 0x2,
    kWriteCopies = 0x4,
    kWriteCollate = 0x8,
    kWritePaper = 0x100,
    kWriteOrientation = 0x200,
    kWriteTray = 0x400,
    kWriteZoom = 0x800,
    kWriteOffset = 0x1000,
    kWriteDivision = 0x2000,
};

constexpr int kAutoSaveAttempts = 1000;
constexpr std::size_t kMaxNameLength = 260;
constexpr int kAutoSaveSlot = 9;

CRQrcDOCL::AutoSaveSources g_sources;
CRQrcDOCL::DefaultPrinterFunction g_defaultPrinter = nullptr;

// The computer name as the system gives it, cut at the first '.'.
std::string systemComputerName()
{
    char name[kMaxNameLength + 1] = {};
    if (gethostname(name, kMaxNameLength) != 0)
        return std::string();
    name[kMaxNameLength] = '\0';
    std::string text(name);
    const std::size_t dot = text.find('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

// The name of the effective user.
std::string systemUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return std::string();
    return found->pw_name;
}

std::u16string systemNow()
{
    CRQcS now;
    CRQcDATE::GetNowTime(now);
    return now.GetS();
}

// A name part (UTF-8) as it goes into a file name: at most 260
// characters, "null" when empty.
std::u16string namePart(const std::string& utf8)
{
    std::u16string text = qvr::utf8ToUtf16(utf8);
    if (text.size() > kMaxNameLength)
        text.resize(kMaxNameLength);
    return text.empty() ? std::u16string(u"null") : text;
}

// A deliberate departure: titles, keywords and the computer and user
// names come from reports and callers, and an auto-save name built from
// them must stay a name inside the auto-save folder. Folder separators,
// the characters file names cannot hold on the desktop systems that read
// these packages and control characters become '_', and so does a dot
// that follows a dot, so that no ".." can stand in a name.
std::u16string fileNamePart(std::u16string text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool reserved = c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' || c == u'*' ||
                              c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|';
        if (reserved || (c == u'.' && i > 0 && text[i - 1] == u'.'))
            text[i] = u'_';
    }
    return text;
}

std::u16string ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// The document's report tree holds a report list whose first report takes
// part in auto-save (0x11001 absent or bit 0 set).
bool firstReportAutoSaves(CRQrcDOC* doc)
{
    if (doc == nullptr)
        return false;
    CRQcATTRL* reports = rqrc::listOf(&doc->GetReport(), RQRC_LIST_REPORTS);
    if (reports == nullptr)
        return false;
    const CRQcATTR* first = reports->GetCount() > 0 ? reports->Get(0) : nullptr;
    int options = 1;
    if (first != nullptr && first->GetI(RQRC_REPORT_OPTIONS, &options) != 0)
        options = 1;
    return (options & 1) != 0;
}

// The print settings of the run settings that the option bits ask for,
// each one only when it is set.
bool writePrintSettings(CRQrcDOCI& writer, const CRQcATTR& cmd, int option)
{
    auto text = [&](int code) -> const char16_t* {
        const char16_t* value = nullptr;
        return cmd.GetS(code, &value) == 0 && value != nullptr && *value != 0 ? value : nullptr;
    };
    auto number = [&](int code, int* value) { return cmd.GetI(code, value) == 0; };
    int a = 0, b = 0;
    if ((option & kWritePaper) != 0 && text(RQRC_CMD_PAPER) != nullptr && writer.SetPrintPaper(text(RQRC_CMD_PAPER)) != 1)
        return false;
    if ((option & kWriteOrientation) != 0 && number(RQRC_CMD_ORIENTATION, &a) && writer.SetPrintPaperOrientation(a) != 1)
        return false;
    if ((option & kWriteTray) != 0 && text(RQRC_CMD_TRAY) != nullptr && writer.SetPrintTray(text(RQRC_CMD_TRAY)) != 1)
        return false;
    if ((option & kWriteZoom) != 0 && number(RQRC_CMD_ENLARGE, &a) && number(RQRC_CMD_REDUCE, &b) &&
        writer.SetPrintZoom(a, b) != 1)
        return false;
    if ((option & kWriteRange) != 0) {
        a = b = 0;
        number(RQRC_CMD_FIRST_PAGE, &a);
        number(RQRC_CMD_LAST_PAGE, &b);
        if (a > 0 && b > 0 && writer.SetPrintRange(a, b) != 1)
            return false;
    }
    if ((option & kWriteCopies) != 0 && number(RQRC_CMD_DEVICE_COPIES, &a) && writer.SetPrintCopys(a) != 1)
        return false;
    if ((option & kWriteCollate) != 0 && number(RQRC_CMD_DEVICE_COLLATE, &a) && writer.SetPrintCollate(a) != 1)
        return false;
    if ((option & kWriteOffset) != 0 && number(RQRC_CMD_OFFSET_X, &a) && number(RQRC_CMD_OFFSET_Y, &b) && a != 0 &&
        b != 0 && writer.SetPrintOffset(a, b) != 1)
        return false;
    if ((option & kWriteDivision) != 0 && number(RQRC_CMD_DIVISION, &a) && writer.SetPrintDivision(a) != 1)
        return false;
    return true;
}

}  // namespace

void CRQrcDOCL::sSetAutoSaveSources(AutoSaveSources sources)
{
    g_sources = std::move(sources);
}

void CRQrcDOCL::sSetDefaultPrinter(DefaultPrinterFunction function)
{
    g_defaultPrinter = function;
}

int CRQrcDOCL::SaveImage(const char* path, const char16_t* dateTime, const char16_t* printer)
{
    return saveImage(path, nullptr, dateTime, printer);
}

int CRQrcDOCL::saveImage(const char* path, std::FILE* reserved, const char16_t* dateTime, const char16_t* printer)
{
    const char16_t* widePath = path != nullptr ? RQcT_AtoW(path) : nullptr;
    if (widePath == nullptr) {
        if (reserved != nullptr)
            std::fclose(reserved);
        return 0;
    }
    const std::u16string packagePath = widePath;
    CRQrcDOCI writer;
    std::string temp;
    auto dropTemp = [&]() {
        if (!temp.empty())
            RQcT_DeleteFile(std::u16string(RQcT_AtoW(temp.c_str())).c_str());
        temp.clear();
    };
    try {
        const char* title = GetTitle();
        const char16_t* wideTitle = RQcT_AtoW(title != nullptr ? title : "");
        const std::u16string titleText = wideTitle != nullptr ? wideTitle : u"";
        std::FILE* handed = reserved;
        reserved = nullptr;  // the writer has it from here on
        if (writer.Create(packagePath.c_str(), m_comment.GetS(), handed) != 1 ||
            writer.SetTitle(titleText.c_str()) != 1)
            return 0;
        if (dateTime != nullptr && *dateTime != 0 && writer.SetDateTime(dateTime) != 1) {
            writer.Reset();
            return 0;
        }
        auto failed = [&]() {
            writer.Reset();
            dropTemp();
            return 0;
        };
        if ((m_autoSaveOption & kWritePrinter) != 0) {
            std::u16string name;
            if (printer != nullptr && *printer != 0) {
                name = printer;
            } else if (g_defaultPrinter != nullptr) {
                const std::string device = g_defaultPrinter();
                if (const char16_t* wide = RQcT_AtoW(device.c_str()))
                    name = wide;
            }
            if (!name.empty() && writer.SetDefaultPrinter(name.c_str()) != 1)
                return failed();
        }
        if (m_cmd != nullptr && !writePrintSettings(writer, *m_cmd, m_autoSaveOption))
            return failed();

        bool first = true;
        for (int i = 0; i <= m_last; ++i) {
            CRQrcDOC* doc = m_docs[i];
            if (doc == nullptr)
                return failed();
            if (doc->GetReport().GetPageCount(0) <= 0)
                continue;
            if (!first && writer.AddReport() != 1)
                return failed();
            first = false;
            char name[260] = {};
            if (CRQcOBJ__GetTempFileName(name) != 0)
                return failed();
            temp = name;
            if (doc->GetReport().SaveImageInfo(&writer) != 0 || doc->Save(temp.c_str()) != 1)
                return failed();
            const char16_t* wideTemp = RQcT_AtoW(temp.c_str());
            if (wideTemp == nullptr || writer.SetReport(std::u16string(wideTemp).c_str()) != 1)
                return failed();
            dropTemp();
        }
        // Without any page no report was registered: Close discards the
        // package.
        return writer.Close();
    } catch (const std::exception& e) {
        RQcWriteTrace("rqrcdoc", __LINE__, e.what());
        if (reserved != nullptr)
            std::fclose(reserved);
        writer.Reset();
        dropTemp();
        throw;
    } catch (...) {
        RQcWriteTrace("rqrcdoc", __LINE__, "unknown exception");
        if (reserved != nullptr)
            std::fclose(reserved);
        writer.Reset();
        dropTemp();
        throw;
    }
}

int CRQrcDOCL::IsImageAutoSave() const
{
    if (m_reg == nullptr || m_reg->ImageAutoSave() == 0)
        return 0;
    return firstReportAutoSaves(m_docs[0]) ? 1 : 0;
}

std::string CRQrcDOCL::ImageAutoSaveName(const char16_t* dateTime, int attempt)
{
    if (m_reg == nullptr)
        return std::string();
    const char* folder = m_reg->Get(kAutoSaveSlot);
    if (folder == nullptr || *folder == '\0')
        return std::string();
    const qvr::CodePage& codePage = qvr::systemCodePage();

    RQcDateTime time;
    if (RQcParseDateTime(dateTime != nullptr ? dateTime : u"", &time) != 1) {
        const std::u16string now = g_sources.now ? g_sources.now() : systemNow();
        RQcParseDateTime(now.c_str(), &time);
    }
    const std::u16string computer =
        fileNamePart(namePart(g_sources.computerName ? g_sources.computerName() : systemComputerName()));
    const std::u16string user = fileNamePart(namePart(g_sources.userName ? g_sources.userName() : systemUserName()));

    const char* title = GetTitle();
    std::u16string name = codePage.decode(folder);
    name += fileNamePart(codePage.decode(title != nullptr ? title : ""));
    char digits[64];
    if (attempt == 0)
        std::snprintf(digits, sizeof digits, "_%d_%04d%02d%02d%02d%02d%02d_", GetPageCount(), time.year, time.month,
                      time.day, time.hour, time.minute, time.second);
    else
        std::snprintf(digits, sizeof digits, "_%d_%04d%02d%02d%02d%02d%02d%03d_", GetPageCount(), time.year,
                      time.month, time.day, time.hour, time.minute, time.second, attempt);
    name += ascii(digits) + computer + u"_" + user;
    for (int i = 0; i < m_autoSaveKeywords.GetCount(); ++i)
        if (const char16_t* keyword = m_autoSaveKeywords.Get(i))
            name += u"_" + fileNamePart(keyword);
    name += u".qvd";
    return codePage.encode(name);
}

int CRQrcDOCL::ImageAutoSave(const char16_t* dateTime, const char16_t* printer)
{
    // A deliberate departure: a time that cannot be read is taken as now,
    // for the name and for the package, which would otherwise refuse it
    // and lose the run's package.
    std::u16string now;
    if (dateTime != nullptr && *dateTime != 0 && RQcParseDateTime(dateTime, nullptr) != 1) {
        now = g_sources.now ? g_sources.now() : systemNow();
        dateTime = now.c_str();
    }
    for (int attempt = 0; attempt < kAutoSaveAttempts; ++attempt) {
        const std::string name = ImageAutoSaveName(dateTime, attempt);
        if (name.empty())
            return 0;
        // The name is reserved by creating the file only if it is new, and
        // the package is written through that same descriptor: opening the
        // name again would follow whatever was put in its place meanwhile
        // (a symbolic link to another file).
        const std::string osName = qvr::osPathFromAnsi(name);
        const int fd = ::open(osName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        std::FILE* reserved = ::fdopen(fd, "w+b");
        if (reserved == nullptr) {
            ::close(fd);
            ::unlink(osName.c_str());
            return 0;
        }
        if (saveImage(name.c_str(), reserved, dateTime, printer) == 1)
            return 1;
        ::unlink(osName.c_str());
        return 0;
    }
    return 0;
}
