// Registration of the web control in the registry: its control class, the
// program ids formed from library and object name, its type library and
// interfaces, and the component categories that mark it as safe for
// scripting and for initialisation from page data.
#pragma once

// The values registration writes.
inline constexpr const char* kQvrfpLibraryName = "Qvrfp";
inline constexpr const char* kQvrfpObjectName = "Quorvel Report 2000 Preview Web Control";
inline constexpr const char* kQvrfpClassId = "{74F04538-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kQvrfpTypeLibId = "{74F04535-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kQvrfpInterfaceId = "{74F04536-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kQvrfpEventsId = "{74F04537-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char* kQvrfpWindowClass = "Qvrfp";
inline constexpr unsigned kQvrfpMiscStatus = 0x20191;
inline constexpr int kQvrfpToolboxBitmap = 101;
inline constexpr const char* kCatSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr const char* kCatSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

// The entries libqvrfp.so exports (everything else stays inside it).
#define QVRFP_EXPORT __attribute__((visibility("default")))

// 0 (S_OK) or a failure code (0x80004005).
extern "C" QVRFP_EXPORT long DllRegisterServer();
// Removes what registration wrote, except the component categories
// themselves, which other controls may share.
extern "C" QVRFP_EXPORT long DllUnregisterServer();
// The class object of the control class: with classId kQvrfpClassId and
// interfaceId IID_IQvrfpClassFactory (qvr::Guid values, qvrfp_object.h)
// S_OK and an IQvrfpClassFactory* in *object; CLASS_E_CLASSNOTAVAILABLE
// (0x80040111) for another class, E_NOINTERFACE for another interface.
extern "C" QVRFP_EXPORT long DllGetClassObject(const void* classId, const void* interfaceId, void** object);
// S_OK (0) when no instance lives, else S_FALSE (1).
extern "C" QVRFP_EXPORT long DllCanUnloadNow();
