// The platform's own controls beside the Windows interface of system_information.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>

#include "system_information.h"

namespace platform::win32 {

struct ComputerIdentity {
  std::u16string name = u"TDHOST";
  int windowsMajor = 6;
  int windowsMinor = 1;
  bool server = false;
  bool x64 = true;
  // The running program is a 32-bit program on 64-bit Windows (IsWow64Process, GetSystemInfo).
  bool wow64Process = false;
  // GetVersionExW answers (false: it fails with ERROR_INVALID_FUNCTION, as for a program whose
  // version query is broken).
  bool versionReadable = true;
  std::u16string userName = u"User";
  std::u16string windowsFolder = u"C:\\Windows";
};

// Throws std::invalid_argument for a Windows version outside XP (5.1) to 8.1 (6.3), a 64-bit
// or server 5.1, an empty name or user, or a Windows folder that is not "X:\...".
void SetComputerIdentity(const ComputerIdentity& identity);
ComputerIdentity CurrentComputerIdentity();

}  // namespace platform::win32
