// The texts of the remote file list: a size in kilobytes by the user's locale ("10,240 KB"), a
// last-write time as date and time without seconds ("12/17/2026 2:05 PM"), and the type of a file
// the shell has no name for ("LOG File").
#pragma once

#include <windows.h>

#include "tdft_file_info.h"

constexpr size_t kSizeTextChars = 128;

// Kilobytes rounded up, grouped as the locale groups, and " KB"; into `text` of kSizeTextChars.
void FormatSizeKB(ULONGLONG bytes, LPWSTR text);
// The record's last-write time; `text` holds `chars` characters.
void FormatWriteTime(const TDFT_FILE_INFO& info, LPWSTR text, size_t chars);
// "%s File" of the name's last three characters in upper case (all of them when it has fewer).
void FormatUnknownTypeText(LPCWSTR name, LPWSTR text, size_t chars);
