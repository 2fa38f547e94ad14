// The shell's path text helpers: PathFindFileNameW, PathStripPathW, PathRemoveFileSpecW,
// PathRemoveBackslashW, PathFileExistsW. They work on the text only (PathFileExistsW excepted),
// never past its terminator, in buffers of MAX_PATH characters; "\" and "/" both separate.
//
// A root is kept whole: "C:\", "\" and "\\server\share" (a share is the root of a UNC path).
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// The last element: after the last separator that is not the text's last character
// ("C:\a\b.txt" -> "b.txt", "C:\a\" -> "a\", "C:\" -> "C:\"); null for null.
LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath);
// Moves PathFindFileNameW's part to the start of the buffer.
void WINAPI PathStripPathW(LPWSTR pszPath);
// Removes the last element and the separator before it unless that separator is the root's
// ("C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:\", "b.txt" -> "", "C:\a\" -> "C:\a"). TRUE when
// something was removed.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
// Removes one trailing backslash unless it is the root's; the result points at the new terminator
// when one was removed, else at the last character (at the terminator of an empty text). Null
// for null.
LPWSTR WINAPI PathRemoveBackslashW(LPWSTR pszPath);
// TRUE when a file or folder of that name exists.
BOOL WINAPI PathFileExistsW(LPCWSTR pszPath);
}
