// The platform's own controls beside the Windows interface of processes.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>

#include "processes.h"

namespace platform::win32 {

// What a program process was started with: GetCommandLineW's text and GetStartupInfoW's show
// command. The computer's own process has an empty command line.
void SetProgramStart(const std::u16string& commandLine, DWORD showWindow);

// Called by ExitProcess before the process ends, in the order added (a library that reports what
// the program left behind, as gdi32 reports its objects).
void AddProcessExitObserver(void (*observer)());

}  // namespace platform::win32
