// Installs and starts the input service from the system drivers folder, when its file is there.
#pragma once

#include <windows.h>

namespace tdit {

// The result tells whether the service exists and was started; callers simply open again.
HRESULT TditInstallKernelService();

}  // namespace tdit
