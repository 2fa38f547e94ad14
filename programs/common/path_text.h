// Path texts the file-transfer program's windows and clipboard code take apart: a path's file
// name, its folder, and the path without a trailing backslash. Each works on the text only.
#pragma once

#include <afxwin.h>

// The last component of `path` ("C:\a\b.txt" gives "b.txt").
CString PathGetFileName(LPCWSTR path);
// `path` without its last component ("C:\a\b.txt" gives "C:\a").
CString PathGetFolder(LPCWSTR path);
// `path` with one trailing backslash removed.
CString PathWithoutBackslash(LPCWSTR path);
