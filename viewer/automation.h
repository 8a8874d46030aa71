// CRQraAUTO: the viewer document's automation object ("Qvrfv.Document.1").
// A client sets data and print settings into the document's run settings,
// opens a report, shows or prints it and reads results, through the 66
// members of one member table (dispids 1 .. 66). Report and data objects
// it hands out are those of the engine's object model.
//
// Refusals are dispatch errors whose code is a message id. Besides the
// checks each member makes, every call that arrives while a print runs
// (the main window disabled, or another call of this object still
// running, which happens when a print dispatches waiting events) is
// refused with 11053 before it reaches the report set.
//
// User-interface thread only. The object borrows the application, which
// outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/automation/dispatch.h"

class CRQraMAIN;

extern const qvr::Guid IID_IRQraDOC;

class CRQraAUTO final : public qvr::CCmdTarget {
public:
    // The object, with its creation reference.
    static qvr::DispatchPtr CreateDispatch(CRQraMAIN* app);

    // True while a print runs or a call of the object is running: a call
    // arriving now is refused with 11053. Objects the document handed out
    // are refused then as well (see RQraBusyGuard).
    static bool sIsBusy();

    // The way SaveImage writes a package (tests replace it to make it
    // fail): path (code page; empty for the image auto-save), the result
    // of one try. Returns the previous one.
    using SaveImageFunction = std::function<int(const char* path)>;
    static SaveImageFunction sSetSaveImage(SaveImageFunction save);

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQraDOC; }
    void Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
              qvr::Variant& result) override;

private:
    explicit CRQraAUTO(CRQraMAIN* app) : m_app(app) {}
    ~CRQraAUTO() override;

    CRQraMAIN* m_app;
};

// The automation start: serves a new document object on the session bus
// (platform/automation/dbus_server.h) under the bus name of the
// environment variable QVRFV_BUS_NAME, or else the process's own name, to
// the client whose unique bus name QVRFV_CLIENT gives, or else to the
// first caller. When the client goes, the object is released and a hidden
// viewer ends once no print runs. false when the server cannot start.
bool RQraStartAutomation(CRQraMAIN& app);
// True while an automation client holds the document (from the start of
// the server until the client releases it or goes).
bool RQraAutomationHeld();
