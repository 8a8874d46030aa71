#include "platform/fax/hylafax_control.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/print/printers.h"
#include "platform/text/codepage.h"

extern char** environ;

namespace qvr::fax {

namespace {

std::string utf8(const std::string& ansi) { return utf16ToUtf8(systemCodePage().decode(ansi)); }

bool isExecutable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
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
    std::string when = m_row.time;
    if (!m_row.date.empty())
        when += (when.empty() ? "" : " ") + m_row.date;
    if (!when.empty())
        argv.insert(argv.end(), {"-a", utf8(when)});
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

FaxValue HylafaxControl::EndRow()
{
    FaxValue result;
    struct stat st {};
    if (m_row.destination && !m_pageFile.empty() && ::stat(m_pageFile.c_str(), &st) == 0 && st.st_size > 0) {
        const std::string program = FindProgram();
        bool sent = false;
        if (!program.empty()) {
            std::vector<std::string> args = Arguments(m_pageFile);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            pid_t pid = -1;
            if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                sent = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            posix_spawn_file_actions_destroy(&actions);
        }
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
    case kDispIsConnected:
        return args.empty() ? FaxValue::Long(FindProgram().empty() ? 0 : 1) : FaxValue{};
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
    case kDispSetDate:
    case kDispSetTime:
        if (args.size() != 1 || !textOf(args[0], &text))
            return {};
        (dispid == kDispSetMemo ? m_row.memo : dispid == kDispSetDate ? m_row.date : m_row.time) = text;
        return FaxValue::Bool(true);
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
