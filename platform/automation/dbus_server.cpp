/*
 * Turns D-Bus method calls into calls on dispatch objects, and their results back into replies. A
 * call enters at handleMessage, which checks the sender, or at HandleCall, which does not; both
 * raise m_depth around Handle. Handle finds the object by its path, converts the arguments with
 * ToVariant and runs the member, and MakeReply builds the answer, with FromVariant storing a
 * returned object in m_objects under a new number. Every end goes through RequestEnd, which puts
 * it off while m_depth is above 0, and End then drops the references.
 */
#include "platform/automation/dbus_server.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMetaType>
#include <QObject>

#include <limits>
#include <map>
#include <vector>

namespace qvr {

namespace {

QString toQ(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

std::u16string fromQ(const QString& text)
{
    return text.toStdU16String();
}

// A number of any integer type as I4; false outside the range.
bool integerValue(const QVariant& v, std::int32_t* out)
{
    bool ok = false;
    // Reading through 64 bits keeps a uint32 such as 3000000000 at its real value, so the range
    // test refuses it instead of letting it wrap to a negative number.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return false;
    *out = static_cast<std::int32_t>(n);
    return true;
}

// The answer to introspection. It describes the three fixed methods only; the members that can be
// called by their own names are not listed. Names and signatures here must be kept in step with
// what Handle accepts and returns.
const char kIntrospection[] =
    "  <interface name=\"org.quorvel.Qvrfv.Dispatch\">\n"
    "    <method name=\"GetIDsOfNames\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"dispid\" type=\"i\" direction=\"out\"/></method>\n"
    "    <method name=\"Invoke\"><arg name=\"dispid\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"kinds\" type=\"u\" direction=\"in\"/><arg name=\"args\" type=\"av\" direction=\"in\"/>"
    "<arg name=\"result\" type=\"av\" direction=\"out\"/></method>\n"
    "    <method name=\"Release\"/>\n"
    "  </interface>\n";

}  // namespace

// One instance answers for the whole path tree, so the root and the exported objects are entries
// looked up by path, not objects registered with Qt one by one.
class DBusDispatchServer::Impl : public QDBusVirtualObject {
public:
    // Only gets hold of the session bus connection; nothing is visible on the bus until Start.
    Impl(DispatchPtr root, Options options)
        : m_root(std::move(root)), m_options(std::move(options)),
          m_connection(QDBusConnection::sessionBus())
    {
    }

    ~Impl() override
    {
        // Unregistering the tree stops calls from reaching this object once it is gone. This path
        // does not go through End, so Options::ended is not run by destruction.
        if (m_started) {
            m_connection.unregisterObject(QStringLiteral("/Qvrfv"), QDBusConnection::UnregisterTree);
            m_connection.unregisterService(QString::fromStdString(m_options.busName));
        }
    }

    bool Start(std::string* error)
    {
        auto fail = [error](const std::string& text) {
            if (error != nullptr)
                *error = text;
            return false;
        };
        if (!m_connection.isConnected())
            return fail("no session bus: " + m_connection.lastError().message().toStdString());
        if (!m_root)
            return fail("no object to serve");
        // SubPath sends calls for every path below /Qvrfv here, which is why an object exported
        // later needs no registration of its own.
        if (!m_connection.registerVirtualObject(QStringLiteral("/Qvrfv"), this, QDBusConnection::SubPath))
            return fail("cannot export the object");
        // Set before the bus name is requested, so that the destructor also withdraws the export
        // when taking the name fails.
        m_started = true;
        // A client named in the options is fixed before the bus name appears; otherwise the first
        // caller to find the name would become the client.
        if (!m_options.client.empty())
            WatchClient(QString::fromStdString(m_options.client));
        // Comes last: whoever sees the name on the bus can call at once, and by then the object is
        // exported.
        if (!m_connection.registerService(QString::fromStdString(m_options.busName)))
            return fail("cannot own the bus name " + m_options.busName + ": " +
                        m_connection.lastError().message().toStdString());
        return true;
    }

    bool Ended() const { return m_ended; }

    // Counts depth just as handleMessage does, so a release of the root takes effect after Handle
    // has returned. The reply is complete by then, and End cannot change it.
    QDBusMessage HandleCall(const QDBusMessage& message)
    {
        if (m_ended)
            return message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("the server has ended"));
        ++m_depth;
        QDBusMessage reply = Handle(message);
        --m_depth;
        if (m_depth == 0 && m_endPending)
            End();
        return reply;
    }

    QString introspect(const QString& /*path*/) const override { return QString::fromLatin1(kIntrospection); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // False tells Qt that the message was not handled here; after true, the reply is this
        // class's own duty.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (m_ended) {
            Reply(connection, message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("the server has ended")));
            return true;
        }
        const QString sender = message.service();
        // With no client set, the first caller is taken as the client and watched from here on;
        // the test below then lets its call through.
        if (m_client.isEmpty())
            WatchClient(sender);
        if (sender != m_client) {
            // Members read and write files and run SQL: only the client
            // that started the server may call them.
            Reply(connection, message.createErrorReply(QDBusError::AccessDenied,
                                                       QStringLiteral("this object serves another client")));
            return true;
        }
        // Calls can nest, because a member may dispatch events that deliver another message. Only
        // the outermost call, back at depth 0, may carry out an end.
        ++m_depth;
        QDBusMessage reply = Handle(message);
        --m_depth;
        // Sent before End, so a client that releases the root still gets its answer before
        // Options::ended runs.
        Reply(connection, reply);
        if (m_depth == 0 && m_endPending)
            End();
        return true;
    }

private:
    void Reply(const QDBusConnection& connection, const QDBusMessage& reply)
    {
        QDBusConnection(connection).send(reply);
    }

    void WatchClient(const QString& client)
    {
        m_client = client;
        // The watch is set up before the check below. A client that leaves between the two steps
        // is then still noticed, which the opposite order could miss.
        m_watcher = std::make_unique<QDBusServiceWatcher>(client, m_connection,
                                                          QDBusServiceWatcher::WatchForUnregistration);
        // The watcher is also the context object of the connection, so destroying it drops the
        // lambda and the pointer to this server that it holds.
        QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, m_watcher.get(),
                         [this](const QString&) { RequestEnd(); });
        // A client that is gone already ends the server at once.
        QDBusConnectionInterface* bus = m_connection.interface();
        if (bus != nullptr && !bus->isServiceRegistered(client).value())
            RequestEnd();
    }

    // The single way to an end, for a lost client and for a released root. Repeated requests do no
    // harm: after the end they return at once, and during a call they only set the flag again.
    void RequestEnd()
    {
        if (m_ended)
            return;
        if (m_depth > 0) {
            m_endPending = true;
            return;
        }
        End();
    }

    void End()
    {
        // Set before any reference is dropped: releasing objects may run other code, and a call or
        // a second request arriving meanwhile must find the server already ended.
        m_ended = true;
        m_endPending = false;
        // The exported objects first, then the root: the last reference of
        // the root ends the document.
        std::map<qulonglong, DispatchPtr> objects;
        // The map is emptied by the swap first, so code run by the releases sees no half-cleared
        // m_objects.
        objects.swap(m_objects);
        objects.clear();
        m_root = DispatchPtr();
        if (m_options.ended)
            m_options.ended();
    }

    QDBusMessage Error(const QDBusMessage& message, const char* name, const QString& text) const
    {
        return message.createErrorReply(QString::fromLatin1(kDBusErrorPrefix) + QString::fromLatin1(name), text);
    }

    // The object at path, or null.
    IDispatch* ObjectAt(const QString& path) const
    {
        // The pointer returned is borrowed; Handle and ToVariant wrap it in a DispatchPtr to hold
        // a reference of their own.
        if (path == QLatin1String(kDBusRootPath))
            return m_root.get();
        const QString prefix = QString::fromLatin1(kDBusObjectPathPrefix);
        if (!path.startsWith(prefix))
            return nullptr;
        bool ok = false;
        // The rest of the path must be a number as a whole: /Qvrfv/Object/7 looks up key 7, while
        // /Qvrfv/Object/7/x does not convert and gives null.
        const qulonglong n = path.mid(prefix.size()).toULongLong(&ok);
        if (!ok)
            return nullptr;
        const auto it = m_objects.find(n);
        return it != m_objects.end() ? it->second.get() : nullptr;
    }

    // An argument of the message as a Variant; false when it has no form.
    bool ToVariant(const QVariant& in, Variant* out) const
    {
        QVariant v = in;
        // Elements of an "av" list come wrapped in a variant, arguments of a call by name may come
        // bare. One layer is removed; a variant inside a variant has no form.
        if (v.metaType() == QMetaType::fromType<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        switch (v.metaType().id()) {
        case QMetaType::Bool: *out = Variant::FromBool(v.toBool()); return true;
        case QMetaType::Double: *out = Variant::FromR8(v.toDouble()); return true;
        case QMetaType::QString: *out = Variant::FromStr(fromQ(v.toString())); return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            std::int32_t n = 0;
            // An integer outside the int32 range is refused here, before the member is called, and
            // not passed on as a double.
            if (!integerValue(v, &n))
                return false;
            *out = Variant::FromI4(n);
            return true;
        }
        default: break;
        }
        // QDBusObjectPath is no built-in Qt type and has no constant id for a case label, so it is
        // compared after the switch. Only a path that this server currently serves is accepted.
        if (v.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
            IDispatch* object = ObjectAt(v.value<QDBusObjectPath>().path());
            if (object == nullptr)
                return false;
            *out = Variant::FromDispatch(DispatchPtr(object));
            return true;
        }
        return false;
    }

    // A result as a D-Bus value; an object is exported at a new path.
    QVariant FromVariant(const Variant& v)
    {
        switch (v.Type()) {
        case VarType::I4: return QVariant::fromValue(v.I4());
        case VarType::R8: return QVariant::fromValue(v.R8());
        case VarType::Bool: return QVariant::fromValue(v.BoolValue() != 0);
        case VarType::Str: return QVariant::fromValue(toQ(v.Str()));
        case VarType::Dispatch: {
            // D-Bus has no null object path, so the path "/" stands for a null object.
            if (!v.Dispatch())
                return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
            // Counted up first, so the first object is /Qvrfv/Object/1. Numbers are not reused
            // after a Release, so an old path cannot reach a newer object. The same object
            // returned twice gets two paths, each with a reference that needs its own Release.
            const qulonglong n = ++m_lastObject;
            m_objects.emplace(n, v.Dispatch());
            return QVariant::fromValue(
                QDBusObjectPath(QString::fromLatin1(kDBusObjectPathPrefix) + QString::number(n)));
        }
        case VarType::Empty: break;
        }
        // An invalid QVariant means "no value"; MakeReply tests for it with isValid.
        return {};
    }

    // Failures are sorted out before FromVariant runs, so a failed call exports no object. argErr
    // counts from 0 and the messages from 1: index 0 is reported as argument 1. Codes without a
    // case, such as E_INVALIDARG, end as "Failed".
    QDBusMessage MakeReply(const QDBusMessage& message, HRESULT hr, const Variant& result, const ExcepInfo& excep,
                           unsigned argErr, bool asList)
    {
        switch (hr) {
        case S_OK: break;
        case DISP_E_EXCEPTION:
            return message.createErrorReply(QString::fromLatin1(kDBusDispatchException),
                                            QString::number(excep.code) + QStringLiteral(": ") +
                                                toQ(excep.description));
        case DISP_E_MEMBERNOTFOUND: return Error(message, "MemberNotFound", QStringLiteral("no such member form"));
        case DISP_E_BADPARAMCOUNT: return Error(message, "BadParamCount", QStringLiteral("wrong number of arguments"));
        case DISP_E_TYPEMISMATCH:
            return Error(message, "TypeMismatch", QStringLiteral("argument %1 has the wrong type").arg(argErr + 1));
        case DISP_E_OVERFLOW:
            return Error(message, "Overflow", QStringLiteral("argument %1 is out of range").arg(argErr + 1));
        case E_OUTOFMEMORY: return Error(message, "OutOfMemory", QStringLiteral("out of memory"));
        default: return Error(message, "Failed", QStringLiteral("call failed (%1)").arg(hr));
        }
        const QVariant value = FromVariant(result);
        // Invoke declares one "av" result, so its reply holds a list even when there is no value;
        // a call by name returns the bare value or an empty reply.
        if (asList) {
            QVariantList list;
            if (value.isValid())
                list.append(QVariant::fromValue(QDBusVariant(value)));
            return message.createReply(QVariant::fromValue(list));
        }
        return value.isValid() ? message.createReply(value) : message.createReply();
    }

    // The three fixed method names are tested before the object's own members. A member that
    // shares one of these names can therefore be run only through Invoke with its dispid.
    QDBusMessage Handle(const QDBusMessage& message)
    {
        // A reference of our own for the whole call: a call may dispatch
        // events, and a Release of the same path handled meanwhile must
        // not free the object under the call still running on it.
        const DispatchPtr held(ObjectAt(message.path()));
        IDispatch* object = held.get();
        if (object == nullptr)
            return Error(message, "NoObject", QStringLiteral("no object at ") + message.path());
        const bool root = object == m_root.get();
        const QString member = message.member();
        const QList<QVariant> in = message.arguments();

        if (member == QLatin1String("Release")) {
            if (root) {
                // Both callers have raised m_depth, so this only marks the end as pending; it
                // happens once the reply is made.
                RequestEnd();
            } else {
                const QString prefix = QString::fromLatin1(kDBusObjectPathPrefix);
                // Drops the map's reference only; the object lives on if others still hold it, and
                // held keeps it at least until this call returns.
                m_objects.erase(message.path().mid(prefix.size()).toULongLong());
            }
            return message.createReply();
        }
        if (member == QLatin1String("GetIDsOfNames")) {
            if (in.size() != 1 || in[0].metaType().id() != QMetaType::QString)
                return Error(message, "BadParamCount", QStringLiteral("GetIDsOfNames takes one name"));
            DISPID dispid = DISPID_UNKNOWN;
            if (object->GetIDsOfNames(fromQ(in[0].toString()), &dispid) != S_OK)
                return Error(message, "UnknownName", QStringLiteral("unknown name ") + in[0].toString());
            return message.createReply(QVariant::fromValue(static_cast<std::int32_t>(dispid)));
        }

        // Asked after Release and GetIDsOfNames, so a client can still give objects back and look
        // up names while calls are refused. The root is exempt.
        if (!root && m_options.refuse) {
            ExcepInfo refusal;
            if (m_options.refuse(&refusal))
                return message.createErrorReply(QString::fromLatin1(kDBusDispatchException),
                                                QString::number(refusal.code) + QStringLiteral(": ") +
                                                    toQ(refusal.description));
        }

        if (member == QLatin1String("Invoke")) {
            std::int32_t dispid = 0;
            std::int32_t kinds = 0;
            if (in.size() != 3 || !integerValue(in[0], &dispid) || !integerValue(in[1], &kinds))
                return Error(message, "BadParamCount", QStringLiteral("Invoke takes a dispid, kinds and arguments"));
            QVariantList list;
            // The list may arrive still undecoded as a QDBusArgument or as a ready QVariantList,
            // and both are taken.
            if (in[2].metaType() == QMetaType::fromType<QDBusArgument>())
                list = qdbus_cast<QVariantList>(in[2].value<QDBusArgument>());
            else
                list = in[2].toList();
            std::vector<Variant> args(static_cast<std::size_t>(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!ToVariant(list[i], &args[static_cast<std::size_t>(i)]))
                    return Error(message, "TypeMismatch", QStringLiteral("argument %1 has no form").arg(i + 1));
            }
            Variant result;
            ExcepInfo excep;
            unsigned argErr = 0;
            const HRESULT hr =
                object->Invoke(dispid, static_cast<unsigned>(kinds), args, &result, &excep, &argErr);
            return MakeReply(message, hr, result, excep, argErr, true);
        }

        // A member by its name.
        DISPID dispid = DISPID_UNKNOWN;
        if (object->GetIDsOfNames(fromQ(member), &dispid) != S_OK)
            return Error(message, "UnknownName", QStringLiteral("unknown name ") + member);
        std::vector<Variant> args(static_cast<std::size_t>(in.size()));
        for (qsizetype i = 0; i < in.size(); ++i) {
            if (!ToVariant(in[i], &args[static_cast<std::size_t>(i)]))
                return Error(message, "TypeMismatch", QStringLiteral("argument %1 has no form").arg(i + 1));
        }
        // A get or a method; a single value for a member that takes
        // another number of arguments (or has no get) is a put.
        Variant result;
        ExcepInfo excep;
        unsigned argErr = 0;
        HRESULT hr = object->Invoke(dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, &result, &excep, &argErr);
        // CCmdTarget::Invoke returns these two codes before it runs the member, so the second try
        // does not run it twice. Example: one value for a property whose get takes none gives
        // DISP_E_BADPARAMCOUNT, and is then stored by the put. A wrong type is not tried again.
        if ((hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_MEMBERNOTFOUND) && args.size() == 1)
            hr = object->Invoke(dispid, DISPATCH_PROPERTYPUT, args, &result, &excep, &argErr);
        return MakeReply(message, hr, result, excep, argErr, false);
    }

    DispatchPtr m_root;
    Options m_options;
    QDBusConnection m_connection;
    // Unique bus name of the one client; empty until Options::client or the first call sets it.
    QString m_client;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    // The exported objects by the number in their path. Each entry holds one reference for the
    // client until Release or End.
    std::map<qulonglong, DispatchPtr> m_objects;
    qulonglong m_lastObject = 0;
    // Calls now inside Handle, nested ones included; End must not run while it is above 0.
    int m_depth = 0;
    bool m_started = false;
    bool m_ended = false;
    // An end was requested during a call; the outermost call carries it out.
    bool m_endPending = false;
};

DBusDispatchServer::DBusDispatchServer(DispatchPtr root, Options options)
    : m_impl(std::make_unique<Impl>(std::move(root), std::move(options)))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that class.
DBusDispatchServer::~DBusDispatchServer() = default;

bool DBusDispatchServer::Start(std::string* error)
{
    return m_impl->Start(error);
}

bool DBusDispatchServer::Ended() const
{
    return m_impl->Ended();
}

QDBusMessage DBusDispatchServer::HandleCall(const QDBusMessage& call)
{
    return m_impl->HandleCall(call);
}

std::string DBusDispatchServer::DefaultBusName(long pid)
{
    // Process 4242 gives org.quorvel.Qvrfv.Document.p4242. The "p" is needed because a part of a
    // well-known bus name may not begin with a digit.
    return "org.quorvel.Qvrfv.Document.p" + std::to_string(pid);
}

}  // namespace qvr
