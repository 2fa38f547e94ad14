// The peer's single-step requests on local files, with RpCode results: making a folder, moving
// and copying.
#pragma once

#include <windows.h>

// CreateDirectoryW with default security; an existing folder answers ALREADY_EXISTS (success
// class), anything else in the way TARGET_EXISTS: nothing was made.
BYTE TdftMakeFolder(const WCHAR* path);

// MoveFileW. A target that exists already is TARGET_EXISTS: nothing was moved.
BYTE TdftMovePath(const WCHAR* source, const WCHAR* target);

// CopyFileW, replacing an existing target file.
BYTE TdftCopyPath(const WCHAR* source, const WCHAR* target);
