// The shell's type name and icon for the extensions of the remote file list, asked once per
// extension and kept for the program's life. The remote files do not exist here, so the shell is
// asked by extension alone. Used on the window's thread only.
#pragma once

#include <windows.h>

struct FILE_TYPE_INFO {
  WCHAR TypeName[80];
  WCHAR Extension[16];
  int IconIndex;  // in the system image list
  FILE_TYPE_INFO* Next;
};

// The type of `extension` (".txt"), asking the shell about `path` when it is not known yet. An
// extension that does not fit the 16-character field is answered each time and not kept.
FILE_TYPE_INFO GetFileTypeInfo(LPCWSTR extension, LPCWSTR path);
