// The platform's side of com_activation.h: classes the platform itself provides (in-process
// classes with no library, such as the shell's system classes), and what tests observe.
#pragma once

#include <string>
#include <vector>

#include "com_activation.h"

namespace platform::win32::com {

// DllGetClassObject of a built-in class, for its own CLSID.
using BuiltinClassObjectGetter = HRESULT (*)(REFIID riid, void** ppv);

// A built-in class is found before the registry. A later registration replaces an earlier one.
void RegisterBuiltinClass(REFCLSID clsid, BuiltinClassObjectGetter getClassObject);
// Tests take a system class away (as on a Windows version that lacks it).
void UnregisterBuiltinClass(REFCLSID clsid);

// The Windows paths of the server libraries loaded now, in loading order.
std::vector<std::u16string> LoadedServerLibraries();

}  // namespace platform::win32::com
