// Fuzz target for what a client hands over: D-Bus call messages of any
// member, form, arity, argument type and nesting (huge texts included)
// through the D-Bus server's conversion into the dispatch layer, against
// the viewer's document object and the preview control, each with a real
// report open; text arguments of the preview control's C interface; and
// the stream form of the control's persisted properties.
//
// The calls that would print, show a modal dialog, write a file or
// replace the open report are left out (they are not what is fuzzed here
// and would block or leave files behind); every other member runs.
//
// Checks: every call gets a reply or one of the server's errors; a refusal
// names a message id and carries its text; the report stays open.
//
// Input: a sequence of calls. Each: one byte (bits 0-1 the target: the
// viewer, the control, an object a member returned, the C interface;
// bits 2-3 the form: a member by name, Invoke, GetIDsOfNames, an unknown
// member), one byte the member (a name of the tables, or for Invoke the
// dispid of that name, or the byte itself as a dispid), one byte the
// argument count (0 .. 6), then the arguments: a type byte and its bytes
// (see Argument), nested up to four levels.
#include <QApplication>
#include <QByteArray>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "control/container.h"
#include "control/control.h"
#include "control/qvrfc10.h"
#include "engine/report_set.h"
#include "fuzz/fuzz_support.h"
#include "platform/automation/dbus_server.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "tests/support/list_report.h"
#include "viewer/app.h"
#include "viewer/automation.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "client_calls_fuzz", what); }

// The members of both tables and a few that neither has.
const char16_t* const kNames[] = {
    u"Visible", u"Zoom", u"ShowWindow", u"Open", u"Close", u"LoadCommand", u"FileOut", u"PrintOut", u"PrintOutBk",
    u"Title", u"SetDataText", u"SetDataDbTable", u"SetDataDbCommand", u"SetItemValue", u"SetDefaultPath",
    u"SetBitmapPath", u"Load", u"Create", u"SetWindowPos", u"ReportCount", u"Reports", u"PrintZoom", u"PrintPaper",
    u"PrintTray", u"PrinterName", u"PageCount", u"PageCurrent", u"SetDataAdo", u"SetDataOracle",
    u"SetDataAccessMdb", u"PrintOutFromDialog", u"PrintOutBkFromDialog", u"PrintPaperOrientation",
    u"PrintOffsetX", u"PrintOffsetY", u"WindowStyle", u"PrintStart", u"PrintEnd", u"PrintCancel", u"PrintPage",
    u"ResultCode", u"ResultInfo1", u"CreateData", u"DownloadMode", u"SortListFile", u"PrintDivision",
    u"SortPrintOut", u"SortPrintOutFromDialog", u"AddReport", u"SaveImage", u"ImageAutoSaveAddKeyword",
    u"ImageAutoSave", u"ImageSaveFolder", u"ImageAutoSaveOption", u"SetItemProperty", u"PaperName",
    u"PaperOrient", u"PaperWidth", u"PaperHeight", u"SetDataQvdb", u"SelectPrinterList", u"PrintOutFromDialogEx",
    u"PrintOutBkFromDialogEx", u"PrintCopies", u"PrintCollate", u"ProgressDlg", u"SetScaleMode",
    u"SetQvrEraInfo", u"AboutBox", u"Quit", u"Name", u"Value", u"Count", u"Item", u"Sections", u"Units", u"Items",
    u"Data", u"Text", u"Left", u"Top", u"Width", u"Height", u"Release", u"Invoke", u"GetIDsOfNames", u"",
    u"zoom", u"PAGECOUNT", u"NoSuchMember",
};

// Left out: printing, modal dialogs, files written, the open report
// replaced or closed, the root released.
const char16_t* const kLeftOut[] = {
    u"Open", u"Load", u"Close", u"Create", u"AddReport", u"LoadCommand", u"FileOut", u"PrintOut", u"PrintOutBk",
    u"PrintOutFromDialog", u"PrintOutBkFromDialog", u"PrintOutFromDialogEx", u"PrintOutBkFromDialogEx",
    u"PrintStart", u"PrintEnd", u"PrintCancel", u"PrintPage", u"SortPrintOut", u"SortPrintOutFromDialog",
    u"SaveImage", u"AboutBox", u"Quit",
};

using fuzz::Reader;

// A text of UTF-16LE units up to a unit 0 (at most 256 units).
QString Text(Reader& r)
{
    QString s;
    while (r.more() && s.size() < 256) {
        const std::uint8_t low = r.byte();
        const char16_t u = static_cast<char16_t>(low | r.byte() << 8);
        if (u == 0)
            break;
        s += QChar(u);
    }
    return s;
}

struct Served {
    qvr::DispatchPtr root;
    std::unique_ptr<qvr::DBusDispatchServer> server;
    std::set<qvr::DISPID> leftOut;
    std::vector<QString> objects;  // paths of objects members returned
};

struct World {
    QApplication* app = nullptr;
    std::string report;
    CRQraMAIN viewerApp;
    Served viewer;
    QvrfcContainer* container = nullptr;
    Served control;
    QWidget parent;
    void* handle = nullptr;  // the C interface's object, kept empty
};

World* g_world = nullptr;

void Serve(Served& s, qvr::DispatchPtr root)
{
    s.root = std::move(root);
    for (const char16_t* name : kLeftOut) {
        qvr::DISPID id = qvr::DISPID_UNKNOWN;
        if (s.root->GetIDsOfNames(name, &id) == qvr::S_OK)
            s.leftOut.insert(id);
    }
    s.server = std::make_unique<qvr::DBusDispatchServer>(s.root, qvr::DBusDispatchServer::Options{});
}

// The report open in the object, opened again when a call closed it.
void KeepOpen(Served& s, const std::string& report)
{
    qvr::DISPID count = qvr::DISPID_UNKNOWN, open = qvr::DISPID_UNKNOWN;
    Require(s.root->GetIDsOfNames(u"PageCount", &count) == qvr::S_OK, "PageCount is a member");
    Require(s.root->GetIDsOfNames(u"Open", &open) == qvr::S_OK, "Open is a member");
    qvr::Variant pages;
    if (s.root->Invoke(count, qvr::DISPATCH_PROPERTYGET, {}, &pages) == qvr::S_OK && pages.Type() == qvr::VarType::I4 &&
        pages.I4() > 0)
        return;
    const qvr::Variant name[] = {qvr::Variant::FromStr(qvr::utf8ToUtf16(report))};
    Require(s.root->Invoke(open, qvr::DISPATCH_METHOD, name, nullptr) == qvr::S_OK, "the report opens");
}

World& Setup()
{
    if (g_world != nullptr)
        return *g_world;
    const std::string folder = fuzz::TempFolder();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // the toolkit's own files go with the folder
    setenv("QVR_REGISTRY_DIR", (folder + "/reg").c_str(), 1);
    static int argc = 1;
    static char name[] = "client_calls_fuzz";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    // Nobody answers a box here.
    qvr::setMessageBoxSink([](const std::u16string&, const std::u16string&, unsigned style) {
        return (style & 0xF) == qvr::kMbYesNo || (style & 0xF) == qvr::kMbYesNoCancel ? qvr::kIdNo : qvr::kIdOk;
    });
    g_world = new World;
    World& w = *g_world;
    w.app = app;
    {
        CRQrcDOCL set;
        Require(qvr::testsupport::makeListReport(set, folder), "the report is made");
        w.report = folder + "/list.qvd";
        Require(set.GetCurrent()->Save(w.report.c_str()) == 1, "the report is saved");
    }
    qvr::DispatchPtr document;
    CRQraMAIN::sSetAutomationStarter([&document](CRQraMAIN& main) {
        document = CRQraAUTO::CreateDispatch(&main);
        return static_cast<bool>(document);
    });
    char program[] = "qvrfv10";
    char automation[] = "/Automation";
    char* viewerArgv[] = {program, automation, nullptr};
    Require(w.viewerApp.InitInstance(2, viewerArgv), "the viewer starts for automation");
    Require(static_cast<bool>(document), "the viewer serves its document");
    Serve(w.viewer, document);
    w.container = new QvrfcContainer;
    w.container->resize(400, 300);
    w.container->show();
    Serve(w.control, w.container->Dispatch());
    w.parent.resize(400, 300);
    w.handle = QvrCreateObject(&w.parent);
    Require(w.handle != nullptr, "the C interface makes its object");
    // The reports' private copies go with the process.
    std::atexit([] {
        for (Served* s : {&g_world->viewer, &g_world->control}) {
            qvr::DISPID close = qvr::DISPID_UNKNOWN;
            if (s->root->GetIDsOfNames(u"Close", &close) == qvr::S_OK)
                s->root->Invoke(close, qvr::DISPATCH_METHOD, {}, nullptr);
        }
        QvrDeleteObject(g_world->handle);
    });
    return w;
}

// One argument: the type byte picks an integer of each width, a double, a
// boolean, a text, a huge text, an object path, a variant, a list, bytes
// or a signature.
QVariant Argument(Reader& r, const Served& s, int depth)
{
    const std::uint8_t type = r.byte();
    switch (type % 15) {
    case 0: return QVariant::fromValue(r.value<std::int32_t>());
    case 1: return QVariant::fromValue(r.value<std::uint32_t>());
    case 2: return QVariant::fromValue(r.value<std::int16_t>());
    case 3: return QVariant::fromValue(r.value<std::uint8_t>());
    case 4: return QVariant::fromValue(static_cast<qlonglong>(r.value<std::int64_t>()));
    case 5: return QVariant::fromValue(static_cast<qulonglong>(r.value<std::uint64_t>()));
    case 6: return QVariant::fromValue(r.value<double>());
    case 7: return QVariant::fromValue((r.byte() & 1) != 0);
    case 8: return QVariant::fromValue(Text(r));
    case 9: {
        // Up to 2^20 units of a repeated piece.
        const std::uint32_t base = r.value<std::uint16_t>() + 1u;
        const std::uint32_t count = base << (r.byte() % 5);
        const QString piece = Text(r);
        return QVariant::fromValue((piece.isEmpty() ? QStringLiteral("x") : piece).repeated(
            static_cast<qsizetype>(count / static_cast<std::uint32_t>(std::max<qsizetype>(1, piece.size())) + 1)));
    }
    case 10: {
        const std::uint8_t pick = r.byte();
        if (pick % 2 == 0 && !s.objects.empty())
            return QVariant::fromValue(QDBusObjectPath(s.objects[pick / 2 % s.objects.size()]));
        return QVariant::fromValue(QDBusObjectPath(pick % 3 == 0 ? QString::fromLatin1(qvr::kDBusRootPath)
                                                                 : QStringLiteral("/Qvrfv/Object/%1").arg(pick)));
    }
    case 11:
        if (depth < 4)
            return QVariant::fromValue(QDBusVariant(Argument(r, s, depth + 1)));
        return {};
    case 12: {
        QVariantList list;
        const int n = depth < 4 ? r.byte() % 5 : 0;
        for (int i = 0; i < n; ++i)
            list.append(Argument(r, s, depth + 1));
        return list;
    }
    case 13: return QVariant::fromValue(Text(r).toUtf8());
    default: return QVariant::fromValue(QDBusSignature(QStringLiteral("av")));
    }
}

void CheckReply(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    Require(reply.type() == QDBusMessage::ErrorMessage, "a reply or an error");
    const QString name = reply.errorName();
    if (name == QLatin1String(qvr::kDBusDispatchException)) {
        const QString text = reply.errorMessage();
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        bool ok = false;
        const int id = colon > 0 ? text.left(colon).toInt(&ok) : 0;
        Require(ok && id > 0, "a refusal names a message id");
        Require(text.size() > colon + 2, "a refusal carries its text");
        return;
    }
    Require(name.startsWith(QLatin1String(qvr::kDBusErrorPrefix)), "an error of the server's own");
}

void Call(Reader& r, World& w, std::uint8_t head)
{
    Served& s = (head & 1) == 0 ? w.viewer : w.control;
    QString path = QString::fromLatin1(qvr::kDBusRootPath);
    if ((head & 3) == 2 && !s.objects.empty())
        path = s.objects[r.byte() % s.objects.size()];
    const bool root = path == QLatin1String(qvr::kDBusRootPath);
    const std::uint8_t memberByte = r.byte();
    const char16_t* name = kNames[memberByte % std::size(kNames)];
    QString member;
    QVariantList args;
    const int argCount = r.byte() % 7;
    qvr::DISPID target = qvr::DISPID_UNKNOWN;
    switch ((head >> 2) & 3) {
    case 0:
        member = QString::fromUtf16(name);
        s.root->GetIDsOfNames(name, &target);
        break;
    case 1: {
        member = QStringLiteral("Invoke");
        if ((memberByte & 0x80) == 0 || s.root->GetIDsOfNames(name, &target) != qvr::S_OK)
            target = static_cast<qvr::DISPID>(static_cast<std::int8_t>(memberByte));
        QVariantList list;
        for (int i = 0; i < argCount; ++i)
            list.append(Argument(r, s, 1));
        args = {QVariant::fromValue(static_cast<std::int32_t>(target)),
                QVariant::fromValue(static_cast<std::uint32_t>(r.byte() & 0x0F)), list};
        if (r.byte() % 8 == 0)
            args.append(Argument(r, s, 1));  // one too many
        break;
    }
    case 2: member = QStringLiteral("GetIDsOfNames"); break;
    default:
        member = Text(r);
        s.root->GetIDsOfNames(member.toStdU16String(), &target);
        break;
    }
    if (args.isEmpty())
        for (int i = 0; i < argCount; ++i)
            args.append(Argument(r, s, 1));
    if (root && (s.leftOut.count(target) != 0 || member == QLatin1String("Release")))
        return;
    if (!root) {
        // The objects a member returns have no member of those left out;
        // only their own Release is taken from their paths.
        if (member == QLatin1String("Release"))
            std::erase(s.objects, path);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quorvel.Qvrfv.Fuzz"), path,
                                                       QString::fromLatin1(qvr::kDBusInterface), member);
    call.setArguments(args);
    const QDBusMessage reply = s.server->HandleCall(call);
    CheckReply(reply);
    for (const QVariant& v : reply.arguments()) {
        QVariant value = v;
        if (value.canConvert<QVariantList>() && value.metaType() == QMetaType::fromType<QVariantList>()) {
            const QVariantList list = value.toList();
            if (list.isEmpty())
                continue;
            value = list[0].value<QDBusVariant>().variant();
        }
        if (value.metaType() == QMetaType::fromType<QDBusObjectPath>() && s.objects.size() < 32) {
            const QString p = value.value<QDBusObjectPath>().path();
            if (p.startsWith(QLatin1String(qvr::kDBusObjectPathPrefix)))
                s.objects.push_back(p);
        }
    }
}

// A text argument of the C interface: a data line, an era text, an era
// file holding the text, or a report name that exists nowhere; or the
// bytes of the control's stream form.
void TextCall(Reader& r, World& w)
{
    const std::uint8_t which = r.byte();
    if (which % 5 == 4) {
        // The control's persisted properties in their stream form.
        std::vector<std::uint8_t> stream(r.byte() % 24);
        r.bytes(stream.data(), stream.size());
        w.container->LoadProperties(stream);
        std::vector<std::uint8_t> saved;
        w.container->SaveProperties(saved);
        Require(saved.size() == CRQraCTRL::kStreamBytes, "the stream form has its size");
        return;
    }
    const QString text = Text(r);
    const std::u16string units = text.toStdU16String();
    switch (which % 4) {
    case 0:
        QvrData(w.handle, units.c_str());
        QvrInit(w.handle);
        break;
    case 1: QvrSetEraStr(w.handle, units.c_str()); break;
    case 2: {
        const std::string file = fuzz::TempFolder() + "/era.txt";
        const QByteArray bytes = text.toUtf8();
        fuzz::WriteFile(file, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        QvrSetEraFile(w.handle, qvr::utf8ToUtf16(file).c_str());
        break;
    }
    default: {
        // Inside the private folder, never a URL nor another folder.
        QString safe = text;
        safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        safe.replace(QLatin1Char(':'), QLatin1Char('_'));
        const std::u16string name = qvr::utf8ToUtf16(fuzz::TempFolder() + "/none_") + safe.toStdU16String();
        Require(QvrOpen(w.handle, name.c_str()) == 0, "a report that exists nowhere does not open");
        break;
    }
    }
    // The process-wide era table back to the default.
    QvrSetEraStr(w.handle, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    World& w = Setup();
    KeepOpen(w.viewer, w.report);
    KeepOpen(w.control, w.report);
    Reader r{data, size};
    for (int calls = 0; r.more() && calls < 32; ++calls) {
        const std::uint8_t head = r.byte();
        if ((head & 3) == 3)
            TextCall(r, w);
        else
            Call(r, w, head);
    }
    QApplication::processEvents();
    return 0;
}
