// The D-Bus transport of the dispatch layer: serves one dispatch object
// (the root) and the objects its members return, on the session bus, to
// one client.
//
// Names and paths:
//   - the server owns a well-known bus name of its own (Options::busName);
//   - the root is at kRootPath; each object a member returns is exported
//     at a path of its own, kObjectPathPrefix followed by a number, while
//     the client holds it (until it calls Release there);
//   - every object answers on interface kInterface:
//       GetIDsOfNames(s name) -> i dispid
//       Invoke(i dispid, u kinds, av args) -> av result (empty or one value)
//       Release()
//     and every member by its name: Name(args...) runs the member as a
//     method or a get; when the member takes a different number of
//     arguments and exactly one is given, it runs as a put of that value.
//     The reply holds the result, or nothing for a member without one.
//
// Values: int32 (and the smaller integers, and int64/uint32 within the
// int32 range) travel as I4, double as R8, boolean as BOOL, string as text,
// an object path of an exported object as that object. Results go back
// the same way, an object as the path it is exported at.
//
// Errors: a refusal (DISP_E_EXCEPTION) becomes the D-Bus error
// kDispatchException whose message is "<message id>: <text>"; the other
// failures of Invoke get names of their own (kErrorPrefix + "UnknownName",
// "MemberNotFound", "BadParamCount", "TypeMismatch", "Overflow",
// "OutOfMemory", "NoObject" for a path that holds no object).
//
// One client: the unique bus name given (Options::client), or else the
// sender of the first call. Calls from any other connection are refused
// with org.freedesktop.DBus.Error.AccessDenied and run nothing. The server
// ends, dropping every reference it holds, when the client's connection
// goes away or the client releases the root; Options::ended then runs.
// An end that comes while a call is still running (a call may dispatch
// events) waits until the call has returned.
//
// The server listens on the session bus only, never on a network.
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/automation/dispatch.h"

class QDBusMessage;

namespace qvr {

inline constexpr const char* kDBusRootPath = "/Qvrfv/Document";
inline constexpr const char* kDBusObjectPathPrefix = "/Qvrfv/Object/";
inline constexpr const char* kDBusInterface = "org.quorvel.Qvrfv.Dispatch";
inline constexpr const char* kDBusErrorPrefix = "org.quorvel.Qvrfv.Error.";
inline constexpr const char* kDBusDispatchException = "org.quorvel.Qvrfv.Error.DispatchException";

class DBusDispatchServer {
public:
    struct Options {
        std::string busName;
        std::string client;  // a unique bus name, or empty for the first caller
        // Asked before each call of an object other than the root: true
        // refuses the call with *refusal.
        std::function<bool(ExcepInfo* refusal)> refuse;
        // After the end; the references are gone by then.
        std::function<void()> ended;
    };

    DBusDispatchServer(DispatchPtr root, Options options);
    ~DBusDispatchServer();
    DBusDispatchServer(const DBusDispatchServer&) = delete;
    DBusDispatchServer& operator=(const DBusDispatchServer&) = delete;

    // Connects to the session bus, exports the root and takes the bus
    // name. false with *error when any step fails.
    bool Start(std::string* error);
    bool Ended() const;

    // Handles one call message of the client as the bus delivers it and
    // gives the reply instead of sending it: the same conversion and
    // member calls, without a bus (the sender is not checked; a server that
    // has ended refuses every call). For tools that drive the server in
    // process, such as the fuzz target of its messages.
    QDBusMessage HandleCall(const QDBusMessage& call);

    // The bus name the viewer takes for a process: busName when not
    // empty, else "org.quorvel.Qvrfv.Document.p" and the process id.
    static std::string DefaultBusName(long pid);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qvr
