/*
 * Joins a script-facing automation object to a host object that lives in a separately loaded
 * library. The constructor loads the library and looks up its functions; Load only stores the
 * page's parameters, and creating the window makes the host object and replays those parameters to
 * it. Afterwards script calls arrive through Invoke, are converted by the member table and go on
 * to the library, while resizes and print commands come back from the two widgets. File names and
 * data lines are checked against the page's address before they are passed on. On the way down,
 * the host object is deleted before the widgets, and the library is closed last.
 */
#include "webcontrol/qvrfp_control.h"

#include <dlfcn.h>

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QWidget>

#include <cstring>
#include <new>

#include "platform/lib/library.h"
#include "platform/ui/window_command.h"
#include "webcontrol/message_box.h"
#include "webcontrol/page_names.h"
#include "webcontrol/print_dialog.h"
#include "webcontrol/stream.h"

using qvr::DISPID;
using qvr::HRESULT;
using qvr::Variant;
using qvr::VarType;

// The control's client area: the host object's windows live in it; it
// forwards its size changes and takes the commands the host object sends
// its parent.
class QvrfpClient final : public QWidget {
public:
    QvrfpClient(QvrfpControl* control, QWidget* parent) : QWidget(parent), m_control(control) {}
    // Afterwards resizes and commands get only the plain QWidget treatment, so the client area can
    // outlive its link to the control.
    void Detach() { m_control = nullptr; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (m_control != nullptr)
            m_control->OnSize();
    }
    bool event(QEvent* e) override
    {
        // The control sees each event first; whatever it does not take goes on to QWidget.
        if (m_control != nullptr && m_control->TakeCommand(e))
            return true;
        return QWidget::event(e);
    }

private:
    QvrfpControl* m_control;
};

// The control's window (window class "Qvrfp", WS_BORDER): a thin frame
// around the client area; it draws nothing else, the host object's
// windows paint themselves.
class QvrfpWindow final : public QWidget {
public:
    static constexpr int kBorder = 1;

    QvrfpWindow(QvrfpControl* control, QWidget* parent) : QWidget(parent), m_control(control)
    {
        setObjectName(QString::fromLatin1("Qvrfp"));
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::TabFocus);  // WS_TABSTOP
    }
    // The host object goes before the window's children do.
    ~QvrfpWindow() override
    {
        // Reached with a control still set when the window is deleted from outside, for example by
        // its Qt parent. DestroyControlWindow detaches first, so the control is not called a
        // second time on that path.
        if (m_control != nullptr)
            m_control->OnBeforeDestroy();
    }
    void Detach()
    {
        m_control = nullptr;
        if (m_client != nullptr)
            m_client->Detach();
    }
    // The client area, made when the host object is about to be.
    QWidget* Client()
    {
        // Made once and then reused. It needs its own show(), because Qt leaves a child hidden
        // when it is added to a parent that is already visible.
        if (m_client == nullptr) {
            m_client = new QvrfpClient(m_control, this);
            m_client->setGeometry(ClientRect());
            m_client->show();
        }
        return m_client;
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (m_client != nullptr)
            m_client->setGeometry(ClientRect());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::black, kBorder));  // the window frame colour
        p.setBrush(Qt::NoBrush);
        // A pen one unit wide is centred on its path, so the half-unit inset puts the line exactly
        // on the outermost pixels: at width 100 it runs from 0.5 to 99.5 and covers the first and
        // last columns.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    bool event(QEvent* e) override
    {
        if (m_control != nullptr && m_control->TakeCommand(e))
            return true;
        return QWidget::event(e);
    }

private:
    // The window less its frame: 100 by 100 leaves 98 by 98 starting at (1, 1).
    QRect ClientRect() const { return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder); }

    // Not owned. It is null once Detach has run, and every use tests it first.
    QvrfpControl* m_control;
    QPointer<QvrfpClient> m_client;
};

namespace {

// A text that begins with prefix (ASCII letters compared without case).
bool startsWith(const char16_t* text, const char16_t* prefix)
{
    return qvr::u16nicmp(text, prefix, qvr::u16len(prefix)) == 0;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // The terminating zero also ends up here, which is what stops the digit loop in
    // parseDownloadMode.
    return -1;
}

// The number after "DownloadMode=": "0x" and hexadecimal digits, else a
// decimal number with an optional sign (of at most 19 characters, as
// many as the reader ever looked at), both up to the first character that
// is not a digit. Deliberate departure: the value is range-checked, so a
// number that does not fit 32 bits (hexadecimal: eight digits) is refused
// instead of being cut or overflowing; false then.
bool parseDownloadMode(const char16_t* text, int* out)
{
    if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        std::uint64_t v = 0;
        const char16_t* p = text + 2;
        for (; hexValue(*p) >= 0; ++p) {
            v = v * 16 + static_cast<unsigned>(hexValue(*p));
            // Testing after each digit keeps v far from the 64-bit limit however long the text is.
            // "0xFFFFFFFF" passes and becomes -1, "0x100000000" is refused, and "0x" without
            // digits gives 0.
            if (v > 0xFFFFFFFFu)
                return false;
        }
        *out = static_cast<int>(static_cast<std::uint32_t>(v));
        return true;
    }
    // Leading blanks and the sign count towards the 19 characters. A text without digits gives 0
    // and still succeeds.
    std::size_t n = qvr::u16nlen(text, 19);
    std::size_t i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    std::int64_t v = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        // The magnitude may reach 2147483648 here, because with a minus sign that is the smallest
        // 32-bit number; the check after the sign is applied refuses it when positive.
        if (v > 0x80000000LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 0x7FFFFFFF || v < -0x7FFFFFFF - 1)
        return false;
    *out = static_cast<int>(v);
    return true;
}

void applyToken(const char16_t* token, int* tokens, int* downloadMode)
{
    constexpr const char16_t* kButtonName = u"ToolButtonName=";
    constexpr const char16_t* kDownload = u"DownloadMode=";
    constexpr const char16_t* kPrintOut = u"PrintOutEvent=";
    // Bit 0x1 means button names off, bit 0x10 means the print-out event is on. The two forms
    // without "=" must match as a whole, and a token that matches nothing changes nothing.
    if (qvr::u16icmp(token, u"ToolButtonNameOff") == 0) {
        *tokens |= 0x1;
    } else if (qvr::u16icmp(token, u"ToolButtonNameOn") == 0) {
        *tokens &= ~0x1;
    } else if (startsWith(token, kButtonName)) {
        const char16_t* v = token + qvr::u16len(kButtonName);
        // Only the beginning of the value counts, so "on" followed by other characters is still
        // taken as on.
        if (startsWith(v, u"on"))
            *tokens &= ~0x1;
        else if (startsWith(v, u"off"))
            *tokens |= 0x1;
    } else if (startsWith(token, kDownload)) {
        // A refused number leaves the download mode as it was.
        int mode;
        if (parseDownloadMode(token + qvr::u16len(kDownload), &mode))
            *downloadMode = mode;
    } else if (startsWith(token, kPrintOut)) {
        const char16_t* v = token + qvr::u16len(kPrintOut);
        if (startsWith(v, u"off"))
            *tokens &= ~0x10;
        else if (startsWith(v, u"on"))
            *tokens |= 0x10;
    }
}

// The members of IQvrfp: dispid, name, kinds, value or result type,
// argument types.
struct Member {
    DISPID dispid;
    const char16_t* name;
    unsigned kinds;
    VarType type;
    std::uint8_t argCount;
    // Six is the longest argument list, that of PrintDialogEx; the converted arguments in Invoke
    // have the same size, and both must grow together.
    VarType args[6];
};

constexpr VarType S = VarType::Str;
constexpr VarType L = VarType::I4;
constexpr VarType E = VarType::Empty;

// Each member has exactly one kind, which Invoke relies on. A property put has argCount 0 because
// its single value is described by the type column. A new row also needs a case in Invoke's
// switch, otherwise the call succeeds without doing anything.
const Member kMembers[] = {
    {QvrfpControl::kDispInit, u"Init", qvr::DISPATCH_METHOD, E, 0, {}},
    {QvrfpControl::kDispPrintOutFromDialog, u"PrintOutFromDialog", qvr::DISPATCH_METHOD, E, 0, {}},
    {QvrfpControl::kDispFileName, u"FileName", qvr::DISPATCH_PROPERTYPUT, S, 0, {}},
    {QvrfpControl::kDispZoom, u"Zoom", qvr::DISPATCH_PROPERTYPUT, L, 0, {}},
    {QvrfpControl::kDispData, u"Data", qvr::DISPATCH_PROPERTYPUT, S, 0, {}},
    {QvrfpControl::kDispStyle, u"Style", qvr::DISPATCH_PROPERTYPUT, L, 0, {}},
    {QvrfpControl::kDispTitle, u"Title", qvr::DISPATCH_PROPERTYGET, S, 0, {}},
    {QvrfpControl::kDispPrintInfoEx, u"PrintInfoEx", qvr::DISPATCH_PROPERTYGET, S, 0, {}},
    {QvrfpControl::kDispPrintDialogEx, u"PrintDialogEx", qvr::DISPATCH_METHOD, L, 6, {S, L, L, S, S, S}},
    {QvrfpControl::kDispPrintInfoExName, u"PrintInfoEx_Name", qvr::DISPATCH_PROPERTYGET, S, 0, {}},
    {QvrfpControl::kDispPrintInfoExPrinter, u"PrintInfoEx_Printer", qvr::DISPATCH_PROPERTYGET, S, 0, {}},
    {QvrfpControl::kDispSetScaleMode, u"SetScaleMode", qvr::DISPATCH_METHOD, E, 1, {L}},
    {QvrfpControl::kDispQvrEraInfo, u"QvrEraInfo", qvr::DISPATCH_METHOD, E, 1, {S}},
};

const Member* findMember(DISPID dispid)
{
    for (const Member& m : kMembers) {
        if (m.dispid == dispid)
            return &m;
    }
    return nullptr;
}

// A function of the library, or null.
template <class F>
void lookUp(void* library, const char* name, F* out)
{
    *out = reinterpret_cast<F>(qvr::lib::FindLibraryFunction(library, name));
}

}  // namespace

void QvrfpApplyStyleText(const char16_t* text, int* tokens, int* downloadMode)
{
    if (text == nullptr)
        return;
    // Tokens are cut at commas without trimming, so a blank after a comma becomes part of the next
    // token. They apply from left to right and the last one wins:
    // "ToolButtonNameOff,ToolButtonNameOn" leaves bit 0x1 clear. Bits that no token names keep the
    // caller's value.
    std::u16string token;
    for (const char16_t* p = text;; ++p) {
        if (*p == u',' || *p == 0) {
            applyToken(token.c_str(), tokens, downloadMode);
            token.clear();
            if (*p == 0)
                break;
        } else {
            token.push_back(*p);
        }
    }
}

namespace {
// Raised by the constructor even when no library is loaded, and lowered by the destructor, so the
// two stay balanced.
int g_liveControls = 0;
}

int QvrfpLiveControls()
{
    return g_liveControls;
}

QvrfpControl::QvrfpControl(const std::string& folder)
{
    ++g_liveControls;
    if (folder.empty())
        return;
    // From the given folder only: the library search path is never consulted.
    m_library = qvr::lib::LoadFolderLibrary(folder, kQvrfpControlLibrary);
    if (m_library == nullptr)
        return;
    // A function the library lacks leaves a null entry. Only a missing QvrCreateObject keeps the
    // host object from being made; the other entries are tested through Bound where they are
    // called.
    lookUp(m_library, "QvrCreateObject", &m_api.QvrCreateObject);
    lookUp(m_library, "QvrDeleteObject", &m_api.QvrDeleteObject);
    lookUp(m_library, "QvrOnSize", &m_api.QvrOnSize);
    lookUp(m_library, "QvrOnDraw", &m_api.QvrOnDraw);
    lookUp(m_library, "QvrOpen", &m_api.QvrOpen);
    lookUp(m_library, "QvrInit", &m_api.QvrInit);
    lookUp(m_library, "QvrPrintOutFromDialog", &m_api.QvrPrintOutFromDialog);
    lookUp(m_library, "QvrZoom", &m_api.QvrZoom);
    lookUp(m_library, "QvrData", &m_api.QvrData);
    lookUp(m_library, "QvrStyle", &m_api.QvrStyle);
    lookUp(m_library, "QvrDownloadMode", &m_api.QvrDownloadMode);
    lookUp(m_library, "QvrGetPageCount", &m_api.QvrGetPageCount);
    lookUp(m_library, "QvrGetPageCurrent", &m_api.QvrGetPageCurrent);
    lookUp(m_library, "QvrSetScaleMode", &m_api.QvrSetScaleMode);
    lookUp(m_library, "QvrSetEraStr", &m_api.QvrSetEraStr);
}

QvrfpControl::~QvrfpControl()
{
    // The window (and with it the host object) goes first.
    DestroyControlWindow();
    // Deleting the host object calls into this library, so it can be closed only after the window
    // is gone.
    if (m_library != nullptr)
        dlclose(m_library);  // opened with RTLD_NODELETE: stays mapped
    --g_liveControls;
}

std::string QvrfpControl::OwnFolder()
{
    // The address of a function compiled into this module is what identifies the module whose
    // folder is wanted.
    return qvr::lib::ModuleFolder(reinterpret_cast<const void*>(&QvrfpApplyStyleText));
}

std::uint32_t QvrfpControl::AddRef()
{
    return ++m_refs;
}

std::uint32_t QvrfpControl::Release()
{
    // The count is kept in a local because the object, m_refs included, no longer exists after the
    // delete.
    const std::uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT QvrfpControl::QueryInterface(const qvr::Guid& iid, qvr::IDispatch** out)
{
    if (out == nullptr)
        return qvr::E_POINTER;
    // The three interfaces share one object pointer. On success the caller holds a new reference
    // and must release it; on refusal out is set to null.
    if (iid == qvr::IID_IUnknown || iid == qvr::IID_IDispatch || iid == IID_IQvrfp) {
        AddRef();
        *out = this;
        return qvr::S_OK;
    }
    *out = nullptr;
    return qvr::E_NOINTERFACE;
}

HRESULT QvrfpControl::GetIDsOfNames(std::u16string_view name, DISPID* dispid)
{
    if (dispid == nullptr)
        return qvr::E_POINTER;
    // A string_view need not end in a zero, which the comparison needs, hence the copy. Case is
    // ignored, so "filename" finds FileName.
    const std::u16string n(name);
    for (const Member& m : kMembers) {
        if (qvr::u16icmp(m.name, n.c_str()) == 0) {
            *dispid = m.dispid;
            return qvr::S_OK;
        }
    }
    *dispid = qvr::DISPID_UNKNOWN;
    return qvr::DISP_E_UNKNOWNNAME;
}

HRESULT QvrfpControl::Invoke(DISPID dispid, unsigned kinds, std::span<const Variant> args, Variant* result,
                             qvr::ExcepInfo*, unsigned* argErr)
{
    const Member* m = findMember(dispid);
    if (m == nullptr)
        return qvr::DISP_E_MEMBERNOTFOUND;
    // Keeps the kinds that the caller asks for and the member offers. A caller passing method and
    // property-get together gets the one that fits, while a put on Title leaves 0 and is reported
    // as not found.
    const unsigned kind = kinds & m->kinds & (qvr::DISPATCH_METHOD | qvr::DISPATCH_PROPERTYGET |
                                              qvr::DISPATCH_PROPERTYPUT);
    if (kind == 0)
        return qvr::DISP_E_MEMBERNOTFOUND;
    const std::size_t wanted = kind == qvr::DISPATCH_PROPERTYPUT ? 1 : m->argCount;
    if (args.size() != wanted)
        return qvr::DISP_E_BADPARAMCOUNT;
    Variant a[6];
    // All arguments are converted before the member runs, so a failed conversion has no side
    // effect. They stand in declared order, the first at index 0, and argErr receives the
    // zero-based index of the one that failed.
    for (std::size_t i = 0; i < wanted; ++i) {
        const VarType type = kind == qvr::DISPATCH_PROPERTYPUT ? m->type : m->args[i];
        if (HRESULT hr = args[i].ChangeType(type, &a[i]); hr != qvr::S_OK) {
            if (argErr != nullptr)
                *argErr = static_cast<unsigned>(i);
            return hr;
        }
    }
    // Stays empty for members without a result. The caller's result is written only after the call
    // has gone through; the error returns above leave it untouched.
    Variant r;
    switch (dispid) {
    case kDispInit: Init(); break;
    case kDispPrintOutFromDialog: PrintOutFromDialog(); break;
    case kDispFileName: PutFileName(a[0].Str().c_str()); break;
    case kDispZoom: PutZoom(a[0].I4()); break;
    case kDispData: PutData(a[0].Str().c_str()); break;
    case kDispStyle: PutStyle(a[0].I4()); break;
    case kDispTitle: r = Variant::FromStr(u""); break;
    case kDispPrintInfoEx: r = Variant::FromStr(PrintInfoEx()); break;
    case kDispPrintDialogEx:
        r = Variant::FromI4(PrintDialogEx(a[0].Str().c_str(), a[1].I4(), a[2].I4(), a[3].Str().c_str(),
                                          a[4].Str().c_str(), a[5].Str().c_str()));
        break;
    // In a destination set key 1 is the name and key 2 the printer.
    case kDispPrintInfoExName: r = Variant::FromStr(PrintInfoExEntry(1)); break;
    case kDispPrintInfoExPrinter: r = Variant::FromStr(PrintInfoExEntry(2)); break;
    case kDispSetScaleMode: SetScaleMode(a[0].I4()); break;
    case kDispQvrEraInfo: SetEraInfo(a[0].Str().c_str()); break;
    default: break;
    }
    if (result != nullptr)
        *result = std::move(r);
    return qvr::S_OK;
}

HRESULT QvrfpControl::Load(IQvrfpPropertyBag* bag)
{
    if (bag == nullptr)
        return qvr::E_POINTER;
    // Only stores values and marks them with flags; OnCreated hands them to the host object.
    // Parameters loaded after that are not sent by this method.
    Variant v;
    auto readText = [&](const char16_t* name, QvrfpWStr* into, int flag) {
        // A text the bag does not give leaves both the field and its flag as they were.
        if (bag->Read(name, VarType::Str, &v) == qvr::S_OK) {
            *into = v.Str().c_str();
            m_flags |= flag;
        }
    };
    // A number the bag cannot give as a 32-bit integer (no number, or out
    // of range) counts as not given.
    auto readNumber = [&](const char16_t* name, int* into) {
        if (bag->Read(name, VarType::I4, &v) != qvr::S_OK || v.Type() != VarType::I4)
            return false;
        *into = v.I4();
        return true;
    };
    readText(u"FileName", &m_fileName, kHasFileName);
    if (readNumber(u"Zoom", &m_zoom))
        m_flags |= kHasZoom;
    // The flags of the five lines must be consecutive bits: Data3 is marked with kHasData1 << 2,
    // and OnCreated tests them with the same shift.
    static const char16_t* const kData[5] = {u"Data1", u"Data2", u"Data3", u"Data4", u"Data5"};
    for (int i = 0; i < 5; ++i)
        readText(kData[i], &m_data[i], kHasData1 << i);
    if (bag->Read(u"Style", VarType::Str, &v) == qvr::S_OK) {
        m_flags |= kHasStyle;
        // The token bits start afresh with each Style text, but the download mode keeps its former
        // value unless a token sets it.
        m_styleTokens = 0;
        QvrfpApplyStyleText(v.Str().c_str(), &m_styleTokens, &m_downloadMode);
    }
    int n;
    // Version 1 selects an empty style base, any other number the default one. The style flag is
    // set here too, so the base reaches the host object even when the page gives no Style.
    if (readNumber(u"PrintDialogVersion", &n)) {
        m_flags |= kHasStyle;
        m_styleBase = n == 1 ? 0 : kDefaultStyleBase;
    }
    if (readNumber(u"ScaleMode", &n)) {
        // Any nonzero number becomes 1 here; a script calling SetScaleMode has its number passed
        // on unchanged.
        m_scaleMode = n != 0 ? 1 : 0;
        m_flags |= kHasScaleMode;
    }
    readText(u"QvrEraInfo", &m_eraInfo, kHasEraInfo);
    return qvr::S_OK;
}

QWidget* QvrfpControl::Window() const
{
    return m_window.data();
}

QWidget* QvrfpControl::CreateControlWindow(QWidget* parent)
{
    // One window at a time: a second call returns the existing one and ignores the new parent.
    if (m_window != nullptr)
        return m_window;
    m_window = new QvrfpWindow(this, parent);
    // Sized before OnCreated, because the client area made there takes its geometry from this
    // window, here 98 by 98.
    m_window->resize(100, 100);
    OnCreated();
    return m_window;
}

void QvrfpControl::DestroyControlWindow()
{
    if (m_window == nullptr)
        return;
    // The host object goes while its parent widget still exists. Detaching next keeps the window's
    // destructor and late events from calling back into a control that may itself be in its
    // destructor.
    OnBeforeDestroy();
    m_window->Detach();
    delete m_window.data();
}

void QvrfpControl::OnCreated()
{
    // An existing handle means the host object is already there, so a repeated call neither makes
    // a second one nor replays the parameters.
    if (m_handle != nullptr || m_library == nullptr || m_api.QvrCreateObject == nullptr)
        return;
    m_handle = m_api.QvrCreateObject(m_window->Client());
    if (m_handle == nullptr)
        return;
    // The page parameters, in this order, each through its member.
    if (m_flags & kHasScaleMode)
        SetScaleMode(m_scaleMode);
    if (m_flags & kHasEraInfo)
        SetEraInfo(m_eraInfo);
    // Style and download mode go together, so the download mode is also sent when the page gave
    // only PrintDialogVersion.
    if (m_flags & kHasStyle) {
        PutStyle(m_styleBase | m_styleTokens);
        if (Bound(m_api.QvrDownloadMode))
            m_api.QvrDownloadMode(m_handle, m_downloadMode);
    }
    for (int i = 0; i < 5; ++i) {
        if (m_flags & (kHasData1 << i))
            PutData(m_data[i]);
    }
    if (m_flags & kHasZoom)
        PutZoom(m_zoom);
    // The file name goes last: it opens the document, so the settings must be in place, and
    // PutFileName looks for a refusal that the data lines above may have left.
    if (m_flags & kHasFileName)
        PutFileName(m_fileName);
}

void QvrfpControl::OnBeforeDestroy()
{
    if (Bound(m_api.QvrDeleteObject))
        m_api.QvrDeleteObject(m_handle);
    // Cleared so that OnCreated can make a new host object for a later window.
    m_handle = nullptr;
}

void QvrfpControl::OnSize()
{
    // The first call can come while the client area is being shown, before QvrCreateObject has
    // returned a handle.
    if (Bound(m_api.QvrOnSize))
        m_api.QvrOnSize(m_handle);
}

bool QvrfpControl::TakeCommand(QEvent* e)
{
    if (e->type() != qvr::WindowCommandEvent::kType)
        return false;
    auto* c = static_cast<qvr::WindowCommandEvent*>(e);
    if (!OnCommand(c->id(), c->code()))
        return false;
    // Set only for a command that was taken, so the sender can tell it from one nobody handled.
    c->setResult(1);
    return true;
}

bool QvrfpControl::OnCommand(int id, int code)
{
    if (id != kPrintOutCommand || code != kPrintOutCommand)
        return false;
    // A count of -1 and a current page of 0 stand for values that cannot be asked for. The
    // library's page index is raised by one, so index 2 is reported as page 3.
    const int count = Bound(m_api.QvrGetPageCount) ? m_api.QvrGetPageCount(m_handle) : -1;
    const int current = Bound(m_api.QvrGetPageCurrent) ? m_api.QvrGetPageCurrent(m_handle) + 1 : 0;
    FirePrintOut(count, current);
    // The command counts as taken even when no sink is connected to receive the event.
    return true;
}

void QvrfpControl::FirePrintOut(int pageCount, int pageCurrent)
{
    if (m_sink == nullptr)
        return;
    const Variant args[2] = {Variant::FromI4(pageCount), Variant::FromI4(pageCurrent)};
    m_sink->Invoke(kQvrfpDispPrintOut, args);
}

void QvrfpControl::Init()
{
    if (Bound(m_api.QvrInit)) {
        m_api.QvrInit(m_handle);
        // A refusal left by earlier data lines must not block the next file name after a fresh
        // start.
        m_refusedData.clear();
    }
}

void QvrfpControl::PrintOutFromDialog()
{
    if (Bound(m_api.QvrPrintOutFromDialog))
        m_api.QvrPrintOutFromDialog(m_handle);
}

// A name the page may not give (a local file named by a page from the
// network) fails as its download would: the open-failure box with the
// download error, and nothing is opened.
void QvrfpControl::PutFileName(const char16_t* name)
{
    if (!Bound(m_api.QvrOpen))
        return;
    std::u16string usable;
    // A data line refused earlier takes precedence: the box shows that line's name, and the new
    // file name is neither checked nor opened. The refusal is cleared before the box appears, so
    // it is reported once and the next file name is judged on its own. When QvrfpPageName fails,
    // usable holds the name to show instead of one to open.
    if (!m_refusedData.empty()) {
        const std::u16string refused = std::move(m_refusedData);
        m_refusedData.clear();
        ShowRefused(refused);
    } else if (!QvrfpPageName(m_pageUrl.c_str(), name, &usable)) {
        ShowRefused(usable);
    } else {
        m_api.QvrOpen(m_handle, usable.c_str());
    }
}

void QvrfpControl::ShowRefused(const std::u16string& name)
{
    std::u16string text = kOpenFailed;
    text += kDownloadFailed;
    text += name;
    text += kDownloadDetail;
    text += kRefusedDetail;
    QvrfpMessageBox(m_window.data(), text.c_str(), kMessageCaption);
}

void QvrfpControl::PutZoom(int zoom)
{
    if (Bound(m_api.QvrZoom))
        m_api.QvrZoom(m_handle, zoom);
}

void QvrfpControl::PutData(const char16_t* line)
{
    if (!Bound(m_api.QvrData))
        return;
    std::u16string usable, refused;
    // An accepted line goes on in the form the check returns, not as it came. A refused line is
    // dropped and only the first refusal is remembered: if Data2 and Data4 are refused,
    // PutFileName later reports the one from Data2.
    if (QvrfpPageDataLine(m_pageUrl.c_str(), line, &usable, &refused))
        m_api.QvrData(m_handle, usable.c_str());
    else if (m_refusedData.empty())
        m_refusedData = refused;
}

void QvrfpControl::PutStyle(int style)
{
    // The number goes on as given; the style base and token bits are joined to it only in
    // OnCreated.
    if (Bound(m_api.QvrStyle))
        m_api.QvrStyle(m_handle, style);
}

void QvrfpControl::SetScaleMode(int mode)
{
    if (Bound(m_api.QvrSetScaleMode))
        m_api.QvrSetScaleMode(m_handle, mode);
}

void QvrfpControl::SetEraInfo(const char16_t* eraInfo)
{
    // An empty text is not sent, so it cannot be used to clear an era text set earlier.
    if (eraInfo != nullptr && eraInfo[0] != 0 && Bound(m_api.QvrSetEraStr))
        m_api.QvrSetEraStr(m_handle, eraInfo);
}

std::u16string QvrfpControl::PrintInfoEx() const
{
    if (m_result.Count() == 0)
        return {};
    QvrfpHexStream hex;
    // Write reports success with 1. After any other code the text collected so far is dropped, so
    // the page gets either the whole set or nothing.
    if (m_result.Write(hex) != 1)
        return {};
    return hex.Text();
}

std::u16string QvrfpControl::PrintInfoExEntry(int key) const
{
    const char16_t* text = nullptr;
    // Here 0 means success, unlike Write. A key the result does not hold, as after a cancelled
    // dialog, gives an empty text.
    if (m_result.GetS(key, &text) != 0 || text == nullptr)
        return {};
    return text;
}

int QvrfpControl::PrintDialogEx(const char16_t* title, int pageCount, int pageCurrent, const char16_t* infoFile,
                                const char16_t* printerList, const char16_t* option)
{
    // The result is emptied first: after a cancelled dialog there is none.
    // An information file the page may not name fails as an unreadable
    // one does.
    std::u16string usable;
    if (!QvrfpPageName(m_pageUrl.c_str(), infoFile, &usable)) {
        // QvrfpPrintDialogEx, which otherwise empties the result, is not reached on this path. The
        // 3 is the same code it gives when setup fails.
        m_result.RemoveAll();
        return 3;
    }
    // The page may go while the dialog or the download runs.
    AddRef();
    // The reference taken above keeps m_result alive while it is being filled, even if the page
    // releases the control meanwhile.
    const int code = QvrfpPrintDialogEx(m_window.data(), title, pageCount, pageCurrent, usable.c_str(), printerList,
                                        option, &m_result);
    // This may delete the control, so the code to return is in a local and no member is touched
    // afterwards.
    Release();
    return code;
}
