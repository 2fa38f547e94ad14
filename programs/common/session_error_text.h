// The text a failure message carries when a session with the peer cannot be created: the name of
// the HRESULT in parentheses for the seven failures a session creation gives, "UnKnow" for any
// other; a named failure also writes a trace line.
#pragma once

#include <afx.h>

CString CreateSessionErrorText(HRESULT result);
