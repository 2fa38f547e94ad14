// The platform's own controls beside the Windows interface of private_profile.h: what tests call,
// and no Windows program sees.
#pragma once

#include <vector>

#include "private_profile.h"

namespace platform::win32 {

// Records the buffer size of every GetPrivateProfileStringW call of this process from now on, so
// that a test can see how a reader grew its buffer; EndProfileReadRecord stops and answers them in
// call order.
void BeginProfileReadRecord();
std::vector<DWORD> EndProfileReadRecord();

}  // namespace platform::win32
