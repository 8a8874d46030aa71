// QvrfpControl: the web preview control. It holds no report engine: each
// instance loads the preview control library libqvrfc10.so from one
// folder (the web control's own, for instances the class object makes),
// looks up fifteen functions of its C interface, and makes a host object
// inside its own window once that window exists. The page parameters read
// at load are replayed then, in a fixed order; size changes are forwarded;
// the host object is deleted before the window goes. IQvrfp is served by a
// dispatch table of the control's own; DQvrfpEvents goes to the
// container's event sink.
//
// The library is opened with RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE: a
// handle released when the instance goes never unmaps it, so that no code
// of the library can be left running after it (timers, queued events).
// Where the library or one of its functions is missing, the members that
// need it do nothing and still succeed; nothing is shown.
//
// User-interface thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <span>
#include <string>

#include "platform/automation/dispatch.h"
#include "webcontrol/attr.h"
#include "webcontrol/qvrfp_object.h"
#include "webcontrol/wstr.h"

class QEvent;
class QvrfpWindow;

// The functions of the preview control library the web control uses, each
// null when missing (QvrSetEraFile is not used).
struct QvrfpApi {
    void* (*QvrCreateObject)(void* parent) = nullptr;
    int (*QvrDeleteObject)(void* handle) = nullptr;
    void (*QvrOnSize)(void* handle) = nullptr;
    void (*QvrOnDraw)(void* handle, void* deviceContext) = nullptr;
    int (*QvrOpen)(void* handle, const char16_t* fileName) = nullptr;
    void (*QvrInit)(void* handle) = nullptr;
    int (*QvrPrintOutFromDialog)(void* handle) = nullptr;
    void (*QvrZoom)(void* handle, int zoom) = nullptr;
    int (*QvrData)(void* handle, const char16_t* dataLine) = nullptr;
    void (*QvrStyle)(void* handle, int style) = nullptr;
    void (*QvrDownloadMode)(void* handle, int mode) = nullptr;
    int (*QvrGetPageCount)(void* handle) = nullptr;
    int (*QvrGetPageCurrent)(void* handle) = nullptr;
    void (*QvrSetScaleMode)(void* handle, int mode) = nullptr;
    void (*QvrSetEraStr)(void* handle, const char16_t* eraText) = nullptr;
};

// The file name of the preview control library in the folder it is loaded
// from.
inline constexpr const char* kQvrfpControlLibrary = "libqvrfc10.so";

// Style tokens of the "Style" parameter, applied to tokens (bits 0x1 and
// 0x10) and downloadMode; the text is cut at every ',' and each token
// compared without case (no blanks trimmed). A number of "DownloadMode="
// outside the 32-bit range (hexadecimal: beyond eight digits' worth) leaves
// the download mode as it was.
void QvrfpApplyStyleText(const char16_t* text, int* tokens, int* downloadMode);

// The instances that live in this process.
int QvrfpLiveControls();

class QvrfpControl final : public qvr::IDispatch, public IQvrfpObject {
public:
    // dispids of IQvrfp.
    enum : qvr::DISPID {
        kDispInit = 1,
        kDispPrintOutFromDialog,
        kDispFileName,
        kDispZoom,
        kDispData,
        kDispStyle,
        kDispTitle,
        kDispPrintInfoEx,
        kDispPrintDialogEx,
        kDispPrintInfoExName,
        kDispPrintInfoExPrinter,
        kDispSetScaleMode,
        kDispQvrEraInfo,
    };
    // Presence flags of the page parameters.
    enum : int {
        kHasFileName = 0x1,
        kHasZoom = 0x2,
        kHasData1 = 0x4,  // 0x4 to 0x40: Data1 to Data5
        kHasStyle = 0x10000,
        kHasScaleMode = 0x20000,
        kHasEraInfo = 0x40000,
    };
    static constexpr int kDefaultStyleBase = 0x20000;
    static constexpr int kDefaultDownloadMode = 17;
    // The command the host object sends its parent when printing is handed
    // to the page (id and notification code 0x1001).
    static constexpr int kPrintOutCommand = 0x1001;
    // The box that tells of a name the page may not give, as the preview
    // control library tells of a failed download ("帳票を開くことができません
    // でした。" around "ダウンロード中にエラーが発生しました。" with the
    // name and the reason).
    static constexpr const char16_t* kMessageCaption = u"Quorvel Report 2000 Web Control";
    static constexpr const char16_t* kOpenFailed = u"帳票を開くことができませんでした。\n\n";
    static constexpr const char16_t* kDownloadFailed = u"ダウンロード中にエラーが発生しました。\n\n[ファイル名]\n<";
    static constexpr const char16_t* kDownloadDetail = u">\n\n[詳細]\n";
    static constexpr const char16_t* kRefusedDetail = u"a page from the network may name only http and https URLs";

    // Loads libqvrfc10.so from folder (with its trailing '/') and nowhere
    // else; an empty folder loads nothing. One reference, the caller's.
    explicit QvrfpControl(const std::string& folder);
    // The folder of the module that holds the web control.
    static std::string OwnFolder();

    // IDispatch (IQvrfp).
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    qvr::HRESULT QueryInterface(const qvr::Guid& iid, qvr::IDispatch** out) override;
    qvr::HRESULT GetIDsOfNames(std::u16string_view name, qvr::DISPID* dispid) override;
    qvr::HRESULT Invoke(qvr::DISPID dispid, unsigned kinds, std::span<const qvr::Variant> args,
                        qvr::Variant* result, qvr::ExcepInfo* excep = nullptr, unsigned* argErr = nullptr) override;

    // IQvrfpObject.
    qvr::IDispatch* Automation() override { return this; }
    qvr::HRESULT Load(IQvrfpPropertyBag* bag) override;
    QWidget* CreateControlWindow(QWidget* parent) override;
    void DestroyControlWindow() override;
    void Advise(IQvrfpEventSink* sink) override { m_sink = sink; }
    void SetPageLocation(const char16_t* url) override { m_pageUrl = url; }

    // IQvrfp's members as the dispatch table calls them.
    void Init();
    void PrintOutFromDialog();
    void PutFileName(const char16_t* name);
    void PutZoom(int zoom);
    void PutData(const char16_t* line);
    void PutStyle(int style);
    std::u16string PrintInfoEx() const;
    int PrintDialogEx(const char16_t* title, int pageCount, int pageCurrent, const char16_t* infoFile,
                      const char16_t* printerList, const char16_t* option);
    std::u16string PrintInfoExEntry(int key) const;
    void SetScaleMode(int mode);
    void SetEraInfo(const char16_t* eraInfo);

    // What the control holds, for its container and tests.
    bool IsLoaded() const { return m_library != nullptr; }
    const QvrfpApi& Api() const { return m_api; }
    void* Handle() const { return m_handle; }
    int Flags() const { return m_flags; }
    int StyleValue() const { return m_styleBase | m_styleTokens; }
    int DownloadModeValue() const { return m_downloadMode; }
    int ScaleModeValue() const { return m_scaleMode; }
    int ZoomValue() const { return m_zoom; }
    QWidget* Window() const;
    const QvrfpAttr& LastPrintResult() const { return m_result; }

private:
    friend class QvrfpWindow;
    friend class QvrfpClient;
    ~QvrfpControl();

    // The window's hooks: after creation, before destruction, size change,
    // and the commands it receives (true when taken).
    void OnCreated();
    void OnBeforeDestroy();
    void OnSize();
    bool OnCommand(int id, int code);
    // A command event of the host object's, taken (true) or not.
    bool TakeCommand(QEvent* e);
    void FirePrintOut(int pageCount, int pageCurrent);
    // Tells the user that the report cannot open because name may not be
    // read by this page.
    void ShowRefused(const std::u16string& name);
    // A function of the library is there and the host object exists.
    template <class F>
    bool Bound(F f) const { return m_handle != nullptr && m_library != nullptr && f != nullptr; }

    std::uint32_t m_refs = 1;
    QPointer<QvrfpWindow> m_window;
    void* m_library = nullptr;
    QvrfpApi m_api;
    void* m_handle = nullptr;
    int m_flags = 0;
    QvrfpWStr m_fileName;
    int m_zoom = 100;
    QvrfpWStr m_data[5];
    int m_styleTokens = 0;
    int m_styleBase = kDefaultStyleBase;
    int m_downloadMode = kDefaultDownloadMode;
    int m_scaleMode = 1;
    QvrfpWStr m_eraInfo;
    QvrfpAttr m_result;
    IQvrfpEventSink* m_sink = nullptr;
    QvrfpWStr m_pageUrl;
    // The file of a data line the page may not name: the next open fails
    // as its download would.
    std::u16string m_refusedData;
};
