// The control device's I/O controls over the input state: version, filter mask, input modes, link
// path, LEDs, sides and edges, touch masks, the cursor record, local keys and touch, and resets.
#pragma once

#include <wdm.h>

typedef struct _TDIT_CONTROL_REQUEST {
  ULONG Code;
  PUCHAR Buffer;  // the system buffer
  ULONG InputLength;
  ULONG OutputLength;
  PFILE_OBJECT File;
  KPROCESSOR_MODE RequestorMode;
} TDIT_CONTROL_REQUEST;

NTSTATUS TditInputControl(const TDIT_CONTROL_REQUEST* request, ULONG_PTR* information);
// Enabled mask = `mask` AND FilterTypes: the attach thread runs while it is non-zero; at zero the
// modes are local, the link stops and the filters go.
VOID TditApplyFilterMask(ULONG mask);
