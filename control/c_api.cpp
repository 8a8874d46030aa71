// The sixteen functions of the C interface over RQraHostWnd.
#include <QApplication>
#include <QWidget>

#include <cstdio>

#include "control/host_window.h"
#include "control/qvrfc10.h"
#include "core/date.h"
#include "render/dc.h"

namespace {

// The object of a handle that may take a call now: null for a null handle
// and, as a deliberate departure, while the object is busy with a print or
// a dialog of its own (the event loop runs inside them, so the caller can
// call in again; such a call would change the report under the print).
RQraHostWnd* idle(void* handle)
{
    auto* host = static_cast<RQraHostWnd*>(handle);
    return host != nullptr && !host->IsBusy() ? host : nullptr;
}

}  // namespace

extern "C" {

void* QvrCreateObject(void* parent)
{
    if (parent == nullptr)
        return nullptr;
    // Windows need the program's widget application; without one Qt would
    // end the process at the first window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "QvrCreateObject: the program has no QApplication; create one before the object\n");
        return nullptr;
    }
    auto* host = new RQraHostWnd();
    if (!host->Create(static_cast<QWidget*>(parent))) {
        delete host;
        return nullptr;
    }
    return host;
}

int QvrDeleteObject(void* handle)
{
    RQraHostWnd::Release(static_cast<RQraHostWnd*>(handle));
    return 1;
}

void QvrOnSize(void* handle)
{
    if (RQraHostWnd* host = idle(handle))
        host->OnSize();
}

void QvrOnDraw(void*, void*)
{
    // The host's windows paint themselves.
}

int QvrOpen(void* handle, const char16_t* fileName)
{
    RQraHostWnd* host = idle(handle);
    return host != nullptr ? host->Open(fileName) : 0;
}

void QvrInit(void* handle)
{
    if (RQraHostWnd* host = idle(handle))
        host->Init();
}

int QvrPrintOutFromDialog(void* handle)
{
    RQraHostWnd* host = idle(handle);
    return host != nullptr ? host->PrintOutFromDialog() : 0;
}

void QvrZoom(void* handle, int zoom)
{
    if (RQraHostWnd* host = idle(handle))
        host->Zoom(zoom);
}

int QvrData(void* handle, const char16_t* dataLine)
{
    RQraHostWnd* host = idle(handle);
    return host != nullptr ? host->Data(dataLine) : 0;
}

void QvrStyle(void* handle, int style)
{
    if (RQraHostWnd* host = idle(handle))
        host->Style(style);
}

void QvrDownloadMode(void* handle, int mode)
{
    if (RQraHostWnd* host = idle(handle))
        host->DownloadMode(mode);
}

int QvrGetPageCount(void* handle)
{
    RQraHostWnd* host = idle(handle);
    return host != nullptr ? host->GetPageCount() : -1;
}

int QvrGetPageCurrent(void* handle)
{
    RQraHostWnd* host = idle(handle);
    return host != nullptr ? host->GetPageCurrent() : -1;
}

// The three process-wide settings only test the handle for null: they
// never read the object, which may already be deleted.

void QvrSetScaleMode(void* handle, int mode)
{
    if (handle != nullptr)
        CRQcDC::SetScaleMode(mode);
}

void QvrSetEraFile(void* handle, const char16_t* path)
{
    if (handle != nullptr && CRQcDATE::LoadEra(path) == 0)
        CRQcDATE::LoadEra(nullptr);
}

void QvrSetEraStr(void* handle, const char16_t* eraText)
{
    if (handle != nullptr && CRQcDATE::SetEra(eraText) == 0)
        CRQcDATE::LoadEra(nullptr);
}

}  // extern "C"
