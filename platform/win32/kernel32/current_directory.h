// The process's current folder: where relative paths are taken (win32_path.h), and what a program
// started without a working folder inherits from its starter.
//
// A program starts in the working folder its starter gave (CreateProcessW's lpCurrentDirectory), else
// in its starter's current folder; the computer's own process starts in "C:\Windows\System32", as
// Windows' system processes do. SetCurrentDirectoryW takes an existing folder (a relative path is
// taken in the current folder): ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when it does not exist,
// ERROR_DIRECTORY when it names a file. The folder is kept without a separator at its end, but a
// drive's root as "C:\".
#pragma once

#include <string>

#include "../../base/windows_types.h"

extern "C" {
// The length written without the terminator; when nBufferLength is too small, the length needed
// with the terminator and nothing written.
DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
}

namespace platform::win32 {

std::u16string CurrentDirectory();
// For the program's start: taken as given, as its starter checked nothing either (a folder that
// does not exist makes relative paths fail, not the start).
void AdoptCurrentDirectory(const std::u16string& folder);

}  // namespace platform::win32
