// Self-registration of the preview control library, as a registration
// tool calls it (qvrfcreg): the type library, the class of the control and
// of its property page, and the control's two component categories, in
// HKEY_CLASSES_ROOT of the registry.
#pragma once

#include "control/qvrfc10.h"

extern "C" {
// 0, 0x80040200 (the type library could not be registered) or 0x80040201
// (a class could not be registered). The categories "safe for scripting"
// and "safe for initialising from persistent data" are marked under the
// control's class key; failures there are ignored.
QVRFC10_API long DllRegisterServer();
// Removes the category marks, the type library 1.1 (0x80040200 when it is
// not registered or cannot be removed) and the classes (0x80040201).
QVRFC10_API long DllUnregisterServer();
// The class object of the control: classId points to a qvr::Guid, the
// control's class id; interfaceId to IID_IClassFactory or IID_IUnknown.
// S_OK with a new qvr::IClassFactory* (one reference, the caller's) in
// *object; its CreateInstance makes a control and hands out its dispatch
// interface _DQvrfc. Another class: CLASS_E_CLASSNOTAVAILABLE
// (0x80040111); another interface: E_NOINTERFACE; *object null then.
// The property page is a window of the control, not served by class.
QVRFC10_API long DllGetClassObject(const void* classId, const void* interfaceId, void** object);
// The library stays loaded: S_FALSE (1).
QVRFC10_API long DllCanUnloadNow();
}
