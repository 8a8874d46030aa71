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
#include "tools/qvrfvctl/call_parser.h"

namespace {

using qvrfvctl::Call;
using qvrfvctl::Parser;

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
