/*
 * Installs and removes the viewer's entries in two places: keys in the registry emulation and
 * files in the desktop's data folder. RegisterViewer writes the keys first, then the files, and
 * stops at the first failure with its name in *error; UnregisterViewer follows the same order. The
 * desktop's database tools run last in both, since they read the folders as they then stand. Both
 * directions build their paths with the same functions, so removal finds the files only under the
 * same environment settings.
 */
#include "viewer/registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/csv.h"
#include "core/registry_helpers.h"
#include "platform/text/codepage.h"
#include "viewer/viewer_ids.h"

namespace qvra {
namespace {

namespace fs = std::filesystem;

// UnregisterViewer finds the installed files by these names; after a change here it would no
// longer remove files installed under the old ones.
constexpr const char* kDesktopFile = "quorvel-report-qvrfv10.desktop";
constexpr const char* kMimeFile = "quorvel-report-qvd.xml";
constexpr const char* kMimeType = "application/x-quorvel-report";

std::string dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts; an empty or relative value falls through to the home folder.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

// Runs a desktop tool over a folder when it is installed; its outcome
// does not decide the registration (the files are already in place).
void runTool(const char* tool, const std::string& argument)
{
    std::string path;
    const char* searchPath = std::getenv("PATH");
    std::string paths = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
    // Walks the colon-separated folders. For "/usr/bin:/bin" the turns cover positions 0 to 8 and
    // 9 to 13, then start is 14 and the loop ends. An empty entry, where end equals start, is
    // passed over, so the current folder is not searched on its account.
    for (std::size_t start = 0; start <= paths.size();) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        const std::string candidate = paths.substr(start, end - start) + "/" + tool;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
        start = end + 1;
    }
    if (path.empty())
        return;
    // The child may leave only through execl or _exit: a normal return would run the parent's
    // cleanup a second time and flush its copied output buffers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Arguments as argv, never through a shell; quiet.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl(path.c_str(), tool, argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) {
        int status = 0;
        // Waiting keeps the child from staying behind as a zombie; a wait broken off by a signal
        // is taken up again. The exit status is not looked at.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// A desktop entry's Exec argument: quoted when it holds a reserved
// character, with '"', '`', '$' and '\' escaped inside the quotes.
std::string execArgument(const std::string& text)
{
    if (text.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    // The entry's own string escapes: a backslash is written twice.
    std::string escaped;
    // This second pass works on the quoted text, so a dollar sign ends up behind two backslashes:
    // /a$b becomes "/a\$b" above and "/a\\$b" here.
    for (char c : out) {
        escaped += c;
        if (c == '\\')
            escaped += '\\';
    }
    return escaped;
}

// Writes a neighbouring ".new" file and renames it over the target, so that a reader sees the old
// content or the complete new one. On failure the temporary file is removed and *error holds the
// target path.
bool writeFile(const std::string& path, const std::string& text, std::string* error)
{
    std::error_code ec;
    // The result is not checked here: when the folder could not be made, opening the file below
    // fails and reports it.
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the test brings out errors that show only when the buffered text is
        // flushed.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            *error = path;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        fs::remove(temp, ec);
        *error = path;
        return false;
    }
    return true;
}

// The path is needed in two forms: escaped as an argument in the Exec lines, plain in TryExec. %f
// stays in the text for the launcher to replace with the chosen file, and the Print action adds
// the same /p as the registry's print verb.
std::string desktopEntry(const std::string& programPath)
{
    const std::string exec = execArgument(programPath);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvel Report 2000 Preview\n"
           "Comment=Shows and prints Quorvel Report documents\n"
           "Exec=" + exec + " %f\n"
           "TryExec=" + programPath + "\n"
           "Icon=" + std::string(kIconName) + "\n"
           "Terminal=false\n"
           "NoDisplay=false\n"
           "Categories=Office;Viewer;\n"
           "MimeType=" + kMimeType + ";\n"
           "Actions=Open;Print;\n"
           "\n"
           "[Desktop Action Open]\n"
           "Name=Open\n"
           "Exec=" + exec + " %f\n"
           "\n"
           "[Desktop Action Print]\n"
           "Name=Print\n"
           "Exec=" + exec + " %f /p\n";
}

// The type name must match the MimeType line of the desktop entry: the pattern here gives a file
// its type, and the entry claims that type for the viewer.
std::string mimePackage()
{
    // A compound file whose name ends in ".qvd".
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"") + kMimeType + "\">\n"
           "    <comment>Quorvel Report Document</comment>\n"
           "    <sub-class-of type=\"application/x-ole-storage\"/>\n"
           "    <glob pattern=\"*.qvd\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// The program's own icon, as the program carries it.
std::string programIcon()
{
    // An empty result means the resource could not be opened; RegisterViewer treats it as a
    // failure.
    QFile file(QString::fromLatin1(kIconResource));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string ansi(const std::u16string& text)
{
    return qvr::systemCodePage().encode(text);
}

}  // namespace

std::string DesktopEntryPath()
{
    return dataHome() + "/applications/" + kDesktopFile;
}

std::string MimePackagePath()
{
    return dataHome() + "/mime/packages/" + kMimeFile;
}

std::string IconPath()
{
    return dataHome() + "/icons/hicolor/scalable/apps/" + kIconName + ".svg";
}

std::u16string QuotedProgramPath(const std::u16string& path)
{
    // Room for the worst case: each character doubled, two enclosing quotes and the terminator. A
    // path of 3 characters gets 9 elements, of which 8 are passed as the length. If quoting fails
    // the path is returned unchanged.
    std::vector<char16_t> out(path.size() * 2 + 3);
    if (rqcsquot(path.c_str(), out.data(), static_cast<int>(out.size()) - 1, u',', u'"') != 0)
        return path;
    return out.data();
}

bool RegisterViewer(const std::string& programPath, std::string* error)
{
    const std::u16string p = QuotedProgramPath(qvr::utf8ToUtf16(programPath));
    const std::u16string clsid = std::u16string(u"CLSID\\") + kClassId;
    const std::u16string categories = clsid + u"\\Implemented Categories\\";
    const std::u16string prog = kProgId;
    // The entries refer to each other: the extension names the program id, the program id names
    // the class, and the class names the program id and the server command. p already carries its
    // quotes, while the placeholders get theirs here: /opt/my app/v gives "/opt/my app/v" "%1" /p
    // for printing.
    const struct {
        std::u16string key, value;
    } keys[] = {
        {kExtension, kProgId},
        {prog, kFileTypeName},
        {prog + u"\\DefaultIcon", p},
        {prog + u"\\shell\\open\\command", p + u" \"%1\""},
        {prog + u"\\shell\\print\\command", p + u" \"%1\" /p"},
        {prog + u"\\shell\\printto\\command", p + u" \"%1\" /p \"%2\""},
        {prog + u"\\CLSID", kClassId},
        {clsid, kClassName},
        {clsid + u"\\LocalServer32", p + u" /Automation"},
        {clsid + u"\\ProgId", kProgId},
        {categories + u"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", u""},
        {categories + u"{7DD95802-9882-11CF-9FA9-00AA006C42C4}", u""},
    };
    for (const auto& k : keys) {
        if (RQcRegSetString(qvr::HKEY_CLASSES_ROOT, k.key.c_str(), nullptr, k.value.c_str()) != 1) {
            *error = "HKEY_CLASSES_ROOT\\" + qvr::utf16ToUtf8(k.key);
            return false;
        }
    }
    if (!writeFile(DesktopEntryPath(), desktopEntry(programPath), error) ||
        !writeFile(MimePackagePath(), mimePackage(), error))
        return false;
    const std::string icon = programIcon();
    // An empty icon never reaches writeFile, so *error is set here for both cases.
    if (icon.empty() || !writeFile(IconPath(), icon, error)) {
        *error = IconPath();
        return false;
    }
    runTool("update-mime-database", dataHome() + "/mime");
    runTool("update-desktop-database", dataHome() + "/applications");
    return true;
}

bool UnregisterViewer(std::string* error)
{
    const std::u16string clsid = std::u16string(u"CLSID\\") + kClassId;
    // These three roots cover all keys RegisterViewer writes: the icon, verb and CLSID keys lie
    // below the program id, the server and category keys below the class.
    for (const std::u16string& key : {std::u16string(kExtension), std::u16string(kProgId), clsid}) {
        // A key that is not there is already removed.
        qvr::HKEY open = nullptr;
        const std::string name = ansi(key);
        if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, name.c_str(), qvr::KEY_READ, &open) != qvr::ERROR_SUCCESS)
            continue;
        qvr::regCloseKey(open);
        if (RQcRegDeleteKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), 1) != 1) {
            *error = "HKEY_CLASSES_ROOT\\" + qvr::utf16ToUtf8(key);
            return false;
        }
    }
    for (const std::string& file : {DesktopEntryPath(), MimePackagePath(), IconPath()}) {
        std::error_code ec;
        // A missing file leaves ec clear, so only a real failure to remove stops the run.
        fs::remove(file, ec);
        if (ec) {
            *error = file;
            return false;
        }
    }
    runTool("update-mime-database", dataHome() + "/mime");
    runTool("update-desktop-database", dataHome() + "/applications");
    return true;
}

}  // namespace qvra
