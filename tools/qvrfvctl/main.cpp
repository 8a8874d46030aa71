// qvrfvctl: creates a viewer document for automation the way a client's
// CreateObject("Qvrfv.Document.1") does -- it starts the viewer with
// "/Automation" as the one client the viewer will serve, waits for its bus
// name -- and runs member calls from its command line or a script file, so
// that shell scripts and other languages can drive the viewer.
//
//   qvrfvctl [--viewer PROGRAM] [--script FILE] [CALL ...]
//
// The program is --viewer, else $QVRFV_PROGRAM, else "qvrfv10" on the
// path. A script holds one call a line; empty lines and lines starting
// with '#' are skipped; script calls run before those of the command line.
// A call is one of
//
//   Name                 a get or a method without arguments
//   Name(arg, ...)       a get or a method with arguments
//   Name = value         a put
//   $var = call          the same, keeping the result (an object) in $var
//   $var.call            a call of an object kept before
//
// Arguments: decimal integers, "text" (with \" \\ \n \t), true, false, and
// $var. Each result is printed on a line of its own (objects as their
// object paths). The first refused call prints "qvrfvctl: <call>: <id>:
// <text>" to standard error and ends with status 1. At the end the
// document is released and the viewer ends.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/automation/dbus_server.h"

namespace {

struct Call {
    std::string text;   // as written, for messages
    std::string target; // "" the document, else a variable name
    std::string name;
    bool put = false;
    std::string keep;   // variable for the result
    QList<QVariant> args;
};

void skipSpaces(const std::string& s, std::size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

std::string identifier(const std::string& s, std::size_t& i)
{
    const std::size_t start = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
        ++i;
    return s.substr(start, i - start);
}

class Parser {
public:
    explicit Parser(const std::map<std::string, QString>& vars) : m_vars(vars) {}

    // One argument at i; false with *error.
    bool Argument(const std::string& s, std::size_t& i, QVariant* out, std::string* error) const
    {
        skipSpaces(s, i);
        if (i >= s.size()) {
            *error = "an argument is missing";
            return false;
        }
        if (s[i] == '"') {
            std::string text;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char c = s[++i];
                    text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    text += s[i];
                }
            }
            if (i >= s.size()) {
                *error = "a text has no closing quote";
                return false;
            }
            ++i;
            *out = QString::fromStdString(text);
            return true;
        }
        if (s[i] == '$') {
            ++i;
            const std::string name = identifier(s, i);
            const auto it = m_vars.find(name);
            if (it == m_vars.end()) {
                *error = "no object $" + name;
                return false;
            }
            *out = QVariant::fromValue(QDBusObjectPath(it->second));
            return true;
        }
        const std::size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != ')' && s[i] != ' ' && s[i] != '\t')
            ++i;
        const std::string word = s.substr(start, i - start);
        if (word == "true" || word == "false") {
            *out = word == "true";
            return true;
        }
        bool ok = false;
        const qlonglong n = QString::fromStdString(word).toLongLong(&ok);
        if (!ok || n < INT32_MIN || n > INT32_MAX) {
            *error = "not an argument: " + word;
            return false;
        }
        *out = static_cast<int>(n);
        return true;
    }

    bool Parse(const std::string& s, Call* call, std::string* error) const
    {
        call->text = s;
        std::size_t i = 0;
        skipSpaces(s, i);
        if (i < s.size() && s[i] == '$') {
            std::size_t j = i + 1;
            const std::string var = identifier(s, j);
            skipSpaces(s, j);
            if (j < s.size() && s[j] == '=') {
                call->keep = var;
                i = j + 1;
                skipSpaces(s, i);
            }
        }
        if (i < s.size() && s[i] == '$') {
            ++i;
            call->target = identifier(s, i);
            if (i >= s.size() || s[i] != '.' || m_vars.count(call->target) == 0) {
                *error = "no object $" + call->target;
                return false;
            }
            ++i;
        }
        call->name = identifier(s, i);
        if (call->name.empty()) {
            *error = "no member name";
            return false;
        }
        skipSpaces(s, i);
        if (i < s.size() && s[i] == '=') {
            ++i;
            call->put = true;
            QVariant value;
            if (!Argument(s, i, &value, error))
                return false;
            call->args.append(value);
        } else if (i < s.size() && s[i] == '(') {
            ++i;
            skipSpaces(s, i);
            if (i < s.size() && s[i] == ')') {
                ++i;
            } else {
                for (;;) {
                    QVariant value;
                    if (!Argument(s, i, &value, error))
                        return false;
                    call->args.append(value);
                    skipSpaces(s, i);
                    if (i < s.size() && s[i] == ',') {
                        ++i;
                        continue;
                    }
                    if (i < s.size() && s[i] == ')') {
                        ++i;
                        break;
                    }
                    *error = "expected ',' or ')'";
                    return false;
                }
            }
        }
        skipSpaces(s, i);
        if (i != s.size()) {
            *error = "unexpected text after the call";
            return false;
        }
        return true;
    }

private:
    const std::map<std::string, QString>& m_vars;
};

std::string show(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path().toStdString();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? "true" : "false";
    return v.toString().toStdString();
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "qvrfvctl: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::string program;
    if (const char* p = std::getenv("QVRFV_PROGRAM"))
        program = p;
    if (program.empty())
        program = "qvrfv10";
    std::vector<std::string> lines;
    std::vector<std::string> commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--viewer" || a == "--script") && i + 1 < argc) {
            if (a == "--viewer") {
                program = argv[++i];
            } else {
                std::ifstream in(argv[++i]);
                if (!in)
                    return fail(std::string("cannot read ") + argv[i]);
                for (std::string line; std::getline(in, line);) {
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    const std::size_t start = line.find_first_not_of(" \t");
                    if (start != std::string::npos && line[start] != '#')
                        lines.push_back(line);
                }
            }
        } else if (a == "--help") {
            std::printf("usage: qvrfvctl [--viewer PROGRAM] [--script FILE] [CALL ...]\n");
            return 0;
        } else {
            commandLine.push_back(a);
        }
    }
    lines.insert(lines.end(), commandLine.begin(), commandLine.end());

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail("no session bus: " + bus.lastError().message().toStdString());
    const QString name = QString::fromStdString(qvr::DBusDispatchServer::DefaultBusName(static_cast<long>(::getpid())))
                             .replace(QStringLiteral(".p"), QStringLiteral(".c"));

    // The viewer serves this connection only.
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVRFV_BUS_NAME"), name);
    env.insert(QStringLiteral("QVRFV_CLIENT"), bus.baseService());
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    viewer.start(QString::fromStdString(program), {QStringLiteral("/Automation")});
    if (!viewer.waitForStarted())
        return fail("cannot start " + program);
    while (!bus.interface()->isServiceRegistered(name).value()) {
        if (viewer.state() == QProcess::NotRunning || viewer.waitForFinished(20))
            return fail(program + " ended before it served the document");
    }

    std::map<std::string, QString> vars;
    int status = 0;
    for (const std::string& line : lines) {
        Call call;
        std::string error;
        if (!Parser(vars).Parse(line, &call, &error)) {
            status = fail(line + ": " + error);
            break;
        }
        const QString path = call.target.empty() ? QString::fromLatin1(qvr::kDBusRootPath) : vars[call.target];
        QDBusMessage message = QDBusMessage::createMethodCall(name, path, QString::fromLatin1(qvr::kDBusInterface),
                                                              QString::fromStdString(call.name));
        message.setArguments(call.args);
        const QDBusMessage reply = bus.call(message, QDBus::Block, -1);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            status = fail(line + ": " + reply.errorMessage().toStdString());
            break;
        }
        const QList<QVariant> out = reply.arguments();
        if (!out.isEmpty()) {
            if (!call.keep.empty())
                vars[call.keep] = out[0].value<QDBusObjectPath>().path();
            else
                std::printf("%s\n", show(out[0]).c_str());
            std::fflush(stdout);
        }
    }
    // Releasing the document ends the viewer (a hidden one at once, a
    // visible one with its window).
    bus.call(QDBusMessage::createMethodCall(name, QString::fromLatin1(qvr::kDBusRootPath),
                                            QString::fromLatin1(qvr::kDBusInterface), QStringLiteral("Release")));
    viewer.waitForFinished(-1);
    return status;
}
