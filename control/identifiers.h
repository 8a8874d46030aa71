// Identities of the preview control library: its type library, the
// control's interfaces and classes, the component categories it is marked
// with, and the string-table texts that registration and display use.
#pragma once

namespace qvr::control {

inline constexpr const char* kTypeLibId = "{74F0452E-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kTypeLibName = "QVRFCLib";
inline constexpr const char* kTypeLibVersion = "1.1";
inline constexpr const char* kDispatchId = "{74F0452F-5AF1-11D4-A7EA-5A3C7D91E2B0}";   // _DQvrfc
inline constexpr const char* kEventsId = "{74F04530-5AF1-11D4-A7EA-5A3C7D91E2B0}";     // _DQvrfcEvents
inline constexpr const char* kControlClassId = "{74F04531-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kControlProgId = "Qvrfc.Ctrl.1";
inline constexpr const char* kPropPageClassId = "{74F04532-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kPropPageProgId = "Qvrfc.PropPage.1";

inline constexpr const char* kCatSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr const char* kCatSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
inline constexpr unsigned kControlMiscStatus = 0x20191;
inline constexpr int kToolboxBitmap = 1;

// String table.
inline constexpr int kIdsPropPageName = 2;
inline constexpr int kIdsControlTypeName = 3;
inline constexpr int kIdsPropPageCaption = 200;
inline constexpr const char* kPropPageName = "Quorvel Report 2000 Control Property";
inline constexpr const char* kControlTypeName = "Quorvel Report 2000 Preview Control";
inline constexpr const char16_t* kPropPageCaption = u"General";

// Self-registration results.
inline constexpr long kSOk = 0;
inline constexpr long kSelfRegTypeLib = static_cast<long>(0x80040200L);  // SELFREG_E_TYPELIB
inline constexpr long kSelfRegClass = static_cast<long>(0x80040201L);    // SELFREG_E_CLASS

}  // namespace qvr::control
