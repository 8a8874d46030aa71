/* The C interface of the preview control library libqvrfc10.so.
 *
 * A program that does not embed the preview control shows and prints
 * reports through these sixteen functions. QvrCreateObject builds a host
 * object under a window of the calling process: a toolbar along the top of
 * that window (print, zoom and version buttons) and below it a child
 * window with the page view. The object's address is the handle every
 * other function takes; QvrDeleteObject releases it.
 *
 * Conventions:
 *   - Window handles are QWidget* of the calling process, passed as void*.
 *     The parent window stays the caller's; the library never destroys it.
 *     The caller must delete the object before it destroys the parent.
 *   - Texts are UTF-16 (char16_t, NUL-terminated) and stay the caller's.
 *   - Every function accepts a null handle and then does nothing, with
 *     the result noted below.
 *   - All calls come on the caller's user-interface thread (the thread of
 *     the toolkit's application object).
 *   - While a print started through the object runs, further calls on the
 *     same object are refused (results 0, page getters -1, nothing done),
 *     and QvrDeleteObject is carried out when the print has ended.
 *   - Scale mode and era table are process-wide.
 *
 * The library can be loaded with dlopen and the functions looked up with
 * dlsym under these names.
 */
#ifndef QVRFC10_H
#define QVRFC10_H

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(QVRFC10_BUILDING)
#define QVRFC10_API __attribute__((visibility("default")))
#else
#define QVRFC10_API
#endif

/* The print handover of style 0x10, as WM_COMMAND would carry it: low
 * word the id, high word the notification code. */
#define QVR_PRINT_HANDOVER 0x10011001
#define QVR_PRINT_HANDOVER_ID 0x1001
#define QVR_PRINT_HANDOVER_CODE 0x1001

/* Creates the host object under parent (a QWidget*). Its handle, or null
 * for a null parent or when a window cannot be made. */
QVRFC10_API void* QvrCreateObject(void* parent);

/* Destroys the object, its windows, report and settings; the parent window
 * is left alone. Always 1 (also for a null handle). */
QVRFC10_API int QvrDeleteObject(void* handle);

/* Lays out toolbar and page view in the parent's client area again; call
 * it when the parent has changed its size. */
QVRFC10_API void QvrOnSize(void* handle);

/* Does nothing: the object's windows paint themselves. deviceContext is
 * not used. */
QVRFC10_API void QvrOnDraw(void* handle, void* deviceContext);

/* Opens a report file or URL, paginates it and shows its first page. A
 * relative name is looked for in the current folder, then in the default
 * folder of the registry settings. A null or empty name opens the name
 * stored before. 1 opened; 0 not opened: a report is already shown (close
 * it with QvrInit first; no message), or the open failed (one message box
 * says why; the object is then empty and earlier data lines are gone). */
QVRFC10_API int QvrOpen(void* handle, const char16_t* fileName);

/* Closes the report: an empty view, every data line and setting cleared. */
QVRFC10_API void QvrInit(void* handle);

/* Prints the shown report through the print dialog, starting from the
 * current page. With style bit 0x10 nothing is printed: the parent window
 * receives the command QVR_PRINT_HANDOVER (id 0x1001, notification code
 * 0x1001) instead, as a QvrCommandEvent (below) sent to the parent widget
 * before this call returns. 1 (whatever the print gave; print errors are shown in a message
 * box); 0 for a null handle or a refused call. */
QVRFC10_API int QvrPrintOutFromDialog(void* handle);

/* Sets the zoom: 25, 50, 75, 100, 150, 200, 250 or 300 percent, -1 page
 * width, -2 whole page; any other value becomes 0 (the standard fitted
 * view). */
QVRFC10_API void QvrZoom(void* handle, int zoom);

/* Defines a CSV data source for the next QvrOpen from one CSV line:
 * data name, file name, separator (its first character; default ','),
 * quotation mark (default '"'), field-definition flag (decimal; default
 * 0). Empty optional fields keep their defaults. 1 accepted; 0 when a
 * report is shown, the line is null, empty or has fewer than two fields,
 * or the definition is refused. */
QVRFC10_API int QvrData(void* handle, const char16_t* dataLine);

/* Sets the style bits: 0x1 hides the toolbar captions (a lower toolbar),
 * 0x10 hands printing to the parent window, 0x20000 selects the second
 * print dialog (the default style is 0x20000). Other bits are kept and not
 * used. */
QVRFC10_API void QvrStyle(void* handle, int style);

/* The download mode of the report set: bits 0-3 the mode of data files,
 * bits 4-7 the mode of report URLs (the object starts with 17). */
QVRFC10_API void QvrDownloadMode(void* handle, int mode);

/* The number of pages shown; -1 for a null handle or before a report set
 * is attached. */
QVRFC10_API int QvrGetPageCount(void* handle);

/* The current page, 0-based; -1 for a null handle. */
QVRFC10_API int QvrGetPageCurrent(void* handle);

/* The process-wide scale mode of drawing: 0 the device's physical size, 1
 * the logical dots per inch (the default), 2 the same as 1 and locked. The
 * handle is only tested for null. */
QVRFC10_API void QvrSetScaleMode(void* handle, int mode);

/* Replaces the process-wide era table from an era file; when the file
 * gives no table, the default era file is loaded. */
QVRFC10_API void QvrSetEraFile(void* handle, const char16_t* path);

/* Replaces the process-wide era table from an era text (';' stands for a
 * line break); when the text gives no table, the default era file is
 * loaded. */
QVRFC10_API void QvrSetEraStr(void* handle, const char16_t* eraText);

#ifdef __cplusplus
}

/* C++ hosts: the parent window receives the print handover as a toolkit
 * event, sent to the parent widget (its event() or an event filter on it
 * sees it):
 *
 *     bool Host::event(QEvent* e) {
 *         if (e->type() == QvrCommandEvent::kType) {
 *             auto* c = static_cast<QvrCommandEvent*>(e);
 *             if (c->id() == QVR_PRINT_HANDOVER_ID && c->code() == QVR_PRINT_HANDOVER_CODE) {
 *                 printMyWay();
 *                 return true;
 *             }
 *         }
 *         return QWidget::event(e);
 *     }
 */
#include <QEvent>

// The command event: a command as WM_COMMAND carries it (id in the low
// word, notification code in the high word), sent to a widget of another
// module as a toolkit event of the fixed type QVR_COMMAND_EVENT_TYPE. The
// receiver may answer with setResult. The same definition stands in the
// control library's public header and in the platform layer, guarded by
// one macro, so that both sides name one class.
#ifndef QVR_COMMAND_EVENT_DEFINED
#define QVR_COMMAND_EVENT_DEFINED
#define QVR_COMMAND_EVENT_TYPE 4073 /* QEvent::User + 0xC01 */
class QvrCommandEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QVR_COMMAND_EVENT_TYPE);

    QvrCommandEvent(int id, int code) : QEvent(kType), m_id(id), m_code(code) {}

    int id() const { return m_id; }
    int code() const { return m_code; }
    int result() const { return m_result; }
    void setResult(int result) { m_result = result; }

private:
    int m_id;
    int m_code;
    int m_result = 0;
};
#endif
#endif

#endif /* QVRFC10_H */
