#include "platform/fax/hylafax_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/print/printers.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace qvr::fax {

namespace {

std::string utf8(const std::string& ansi) { return utf16ToUtf8(systemCodePage().decode(ansi)); }

bool isExecutable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::u16string u16(const char* utf8) { return utf8ToUtf16(utf8); }

// The send time limit of the registry, or kFaxDefaultTimeout.
int registryTimeout()
{
    HKEY key = nullptr;
    if (regOpenKey(HKEY_CURRENT_USER, kFaxSettingsKey, KEY_READ, &key) != ERROR_SUCCESS)
        return kFaxDefaultTimeout;
    std::uint32_t type = 0, value = 0, size = sizeof value;
    const bool ok = regQueryValue(key, kFaxTimeoutValue, &type, &value, &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value && value > 0 && value <= 24 * 3600;
    regCloseKey(key);
    return ok ? static_cast<int>(value) : kFaxDefaultTimeout;
}

// A date or time as a list of numbers: full-width digits and separators
// count as their ASCII forms, blanks around it are dropped, and each run
// of digits is one number, followed by the separator after it (0 at the
// end). false when anything but digits and the separators in seps stands
// in the text, or a number has more than 4 digits.
bool numbers(const std::u16string& text, const std::u16string& seps, std::vector<std::pair<int, char16_t>>* out)
{
    std::u16string t;
    for (char16_t c : text) {
        if (c >= u'０' && c <= u'９')
            c = static_cast<char16_t>(u'0' + (c - u'０'));
        else if (c == u'／')
            c = u'/';
        else if (c == u'：')
            c = u':';
        else if (c == u'－')
            c = u'-';
        else if (c == u'　')
            c = u' ';
        t += c;
    }
    const std::size_t first = t.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return false;
    t = t.substr(first, t.find_last_not_of(u' ') - first + 1);
    out->clear();
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
        int n = 0, digits = 0;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
            if (++digits > 4)
                return false;
            n = n * 10 + (t[i] - u'0');
        }
        char16_t sep = 0;
        if (i < t.size()) {
            sep = t[i++];
            if (seps.find(sep) == std::u16string::npos)
                return false;
        }
        out->emplace_back(n, sep);
    }
    return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A send date: Y/M/D, Y-M-D, Y.M.D or Y年M月D日 with a four-digit year.
bool readDate(const std::u16string& text, int* y, int* m, int* d)
{
    std::vector<std::pair<int, char16_t>> n;
    if (!numbers(text, u"/-.年月日", &n) || n.size() != 3)
        return false;
    const char16_t s1 = n[0].second, s2 = n[1].second, s3 = n[2].second;
    const bool plain = (s1 == u'/' || s1 == u'-' || s1 == u'.') && s2 == s1 && s3 == 0;
    const bool kanji = s1 == u'年' && s2 == u'月' && (s3 == u'日' || s3 == 0);
    if (!plain && !kanji)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    *y = n[0].first;
    *m = n[1].first;
    *d = n[2].first;
    if (*y < 1970 || *m < 1 || *m > 12 || *d < 1)
        return false;
    return *d <= kDays[*m - 1] + (*m == 2 && leapYear(*y) ? 1 : 0);
}

// A send time: H:MM, H:MM:SS, H時, H時M分 or H時M分S秒 (seconds are
// dropped: sendfax schedules by the minute).
bool readTime(const std::u16string& text, int* h, int* m)
{
    std::vector<std::pair<int, char16_t>> n;
    if (!numbers(text, u":時分秒", &n) || n.empty() || n.size() > 3)
        return false;
    std::u16string seps;
    for (const auto& [value, sep] : n)
        seps += sep != 0 ? sep : u'$';
    if (seps != u":$" && seps != u"::$" && seps != u"時" && seps != u"時$" && seps != u"時分" &&
        seps != u"時分$" && seps != u"時分秒")
        return false;
    *h = n[0].first;
    *m = n.size() > 1 ? n[1].first : 0;
    const int sec = n.size() > 2 ? n[2].first : 0;
    return *h <= 23 && *m <= 59 && sec <= 59;
}

// A string argument: its text, or empty for a null string. false for any
// other kind.
bool textOf(const FaxValue& v, std::string* out)
{
    if (v.kind != FaxValue::kString && v.kind != FaxValue::kNullString)
        return false;
    *out = v.text;
    return true;
}

}  // namespace

HylafaxControl::HylafaxControl() : HylafaxControl(Options{}) {}

HylafaxControl::HylafaxControl(Options options) : m_options(std::move(options))
{
    if (m_options.printer.empty()) {
        const char* env = std::getenv("QVR_FAX_PRINTER");
        m_options.printer = env != nullptr && *env != '\0' ? env : defaultPrinterName();
    }
    if (m_options.timeoutSeconds <= 0)
        m_options.timeoutSeconds = registryTimeout();
}

HylafaxControl::~HylafaxControl() { RemovePageFile(); }

std::string HylafaxControl::FindProgram() const
{
    const std::string& program = m_options.program;
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return isExecutable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (isExecutable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string HylafaxControl::PageFile()
{
    if (!m_pageFile.empty())
        return m_pageFile;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvrfax_XXXXXX.pdf";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    m_pageFile = pattern;
    return m_pageFile;
}

void HylafaxControl::RemovePageFile()
{
    if (!m_pageFile.empty())
        ::unlink(m_pageFile.c_str());
    m_pageFile.clear();
}

std::vector<std::string> HylafaxControl::Arguments(const std::string& pageFile) const
{
    std::vector<std::string> argv = {m_options.program};
    if (m_row.coverSet) {
        if (m_row.noCover)
            argv.push_back("-n");
        else
            argv.insert(argv.end(), {"-C", utf8(m_row.cover)});
    }
    if (!m_row.memo.empty())
        argv.insert(argv.end(), {"-c", utf8(m_row.memo)});
    if (m_row.hour >= 0 || m_row.year >= 0) {
        // at(1) form: the time, then the date as month name, day, year.
        static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
        char when[64];
        const int n = std::snprintf(when, sizeof when, "%02d:%02d", m_row.hour >= 0 ? m_row.hour : 0,
                                    m_row.hour >= 0 ? m_row.minute : 0);
        if (m_row.year >= 0)
            std::snprintf(when + n, sizeof when - static_cast<std::size_t>(n), " %s %d, %d", kMonths[m_row.month - 1],
                          m_row.day, m_row.year);
        argv.insert(argv.end(), {"-a", when});
    }
    if (!m_row.company.empty())
        argv.insert(argv.end(), {"-x", utf8(m_row.company)});
    if (!m_row.department.empty())
        argv.insert(argv.end(), {"-y", utf8(m_row.department)});
    std::string name;
    for (const char c : m_row.name)
        if (c != '@')
            name += c;
    const std::string dial = m_row.area + m_row.number;
    argv.insert(argv.end(), {"-d", utf8(name.empty() ? dial : name + "@" + dial)});
    argv.push_back(pageFile);
    return argv;
}

bool HylafaxControl::Send(const std::string& program, const std::vector<std::string>& args)
{
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    QStringList list;
    for (std::size_t i = 1; i < args.size(); ++i)
        list << QString::fromStdString(args[i]);
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    enum class End { kRunning, kFinished, kNotStarted, kTimedOut, kCancelled };
    End end = End::kRunning;
    const int limitMs = m_options.timeoutSeconds * 1000;
    if (QCoreApplication::instance() != nullptr) {
        // The event loop goes on while sendfax runs.
        QEventLoop loop;
        auto finish = [&](End why) {
            if (end == End::kRunning)
                end = why;
            loop.quit();
        };
        QObject::connect(&process, &QProcess::finished, &loop, [&] { finish(End::kFinished); });
        QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                finish(End::kNotStarted);
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { finish(End::kTimedOut); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_cancel && m_cancel())
                finish(End::kCancelled);
        });
        process.start();
        deadline.start(limitMs);
        poll.start(50);
        if (end == End::kRunning)
            loop.exec();
    } else {
        process.start();
        if (!process.waitForStarted(limitMs))
            end = End::kNotStarted;
        else
            end = process.waitForFinished(limitMs) ? End::kFinished : End::kTimedOut;
    }
    if (end == End::kTimedOut || end == End::kCancelled) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    std::u16string why;
    switch (end) {
    case End::kFinished:
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        why = process.exitStatus() == QProcess::NormalExit
                  ? u"sendfax がエラーで終わりました (終了コード " + utf8ToUtf16(std::to_string(process.exitCode())) + u")。"
                  : u16("sendfax が異常終了しました。");
        break;
    case End::kNotStarted:
        why = u16("sendfax を起動できません。");
        break;
    case End::kTimedOut:
        why = u"sendfax が " + utf8ToUtf16(std::to_string(m_options.timeoutSeconds)) + u" 秒以内に終わらないため中止しました。";
        break;
    case End::kCancelled:
    case End::kRunning:
        why = u16("sendfax を中止しました。");
        break;
    }
    if (!said.isEmpty())
        why += u"\n" + said.left(1000).toStdU16String();
    m_failure = why;
    return false;
}

FaxValue HylafaxControl::EndRow()
{
    FaxValue result;
    struct stat st {};
    if (m_row.destination && !m_pageFile.empty() && ::stat(m_pageFile.c_str(), &st) == 0 && st.st_size > 0) {
        const std::string program = FindProgram();
        bool sent = false;
        if (program.empty())
            m_failure = u16("sendfax が見つかりません。");
        else
            sent = Send(program, Arguments(m_pageFile));
        result = FaxValue::Bool(sent);
    }
    RemovePageFile();
    m_row = Row{};
    return result;
}

FaxValue HylafaxControl::Invoke(int dispid, const std::vector<FaxValue>& args)
{
    std::string text;
    switch (dispid) {
    case kDispIsConnected: {
        if (!args.empty())
            return {};
        const bool found = !FindProgram().empty();
        m_failure = found ? std::u16string() : u"sendfax が見つかりません (" + utf8ToUtf16(m_options.program) + u")。";
        return FaxValue::Long(found ? 1 : 0);
    }
    case kDispGetPrinterName:
        return args.empty() ? FaxValue::String(m_options.printer) : FaxValue{};
    case kDispSetCoverSheet:
        if (args.size() != 1 || !textOf(args[0], &text))
            return {};
        m_row.coverSet = true;
        m_row.noCover = args[0].kind == FaxValue::kNullString;
        m_row.cover = text;
        return FaxValue::Bool(true);
    case kDispSetMemo:
        if (args.size() != 1 || !textOf(args[0], &text))
            return {};
        m_row.memo = text;
        return FaxValue::Bool(true);
    case kDispSetDate:
    case kDispSetTime: {
        if (args.size() != 1 || !textOf(args[0], &text))
            return {};
        const std::u16string value = systemCodePage().decode(text);
        const bool date = dispid == kDispSetDate;
        const bool read = date ? readDate(value, &m_row.year, &m_row.month, &m_row.day)
                               : readTime(value, &m_row.hour, &m_row.minute);
        if (!read) {
            (date ? m_row.year : m_row.hour) = -1;
            m_failure = (date ? u16("送信日付「") : u16("送信時刻「")) + value + u16("」を読み取れません。");
        }
        return FaxValue::Bool(read);
    }
    case kDispSetDestination: {
        if (args.size() != 13 || args[0].kind != FaxValue::kLong || args[4].kind != FaxValue::kBool)
            return {};
        std::string fields[13];
        for (int i : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12})
            if (!textOf(args[static_cast<std::size_t>(i)], &fields[i]))
                return {};
        m_row.area = fields[1];
        m_row.number = fields[2];
        m_row.name = fields[5];
        m_row.company = fields[7];
        m_row.department = fields[8];
        m_row.tArea = fields[10];
        m_row.tNumber = fields[11];
        // A destination without a number cannot be dialled.
        m_row.destination = !m_row.number.empty();
        return FaxValue::Long(m_row.destination ? 1 : 0);
    }
    case kDispEndRow:
        return args.empty() ? EndRow() : FaxValue{};
    default:
        return {};
    }
}

}  // namespace qvr::fax
