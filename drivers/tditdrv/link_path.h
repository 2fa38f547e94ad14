// Which link paths the service opens: only data channel 3 ("\DmaSet3") of a link device whose
// interface (GUID_DEVINTERFACE_TDBUS or GUID_DEVINTERFACE_TDBUSPCI) is enabled now, in the form
// user mode hands it ("\\?\...\DmaSet3", ANSI), ending inside its 260 bytes.
#pragma once

#include <wdm.h>

// STATUS_SUCCESS for such a path, else STATUS_INVALID_PARAMETER.
NTSTATUS TditCheckLinkPath(const CHAR* path, ULONG bytes);
