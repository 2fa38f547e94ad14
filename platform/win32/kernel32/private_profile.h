// Private-profile (INI) settings files, with the Windows rules:
//
//   - section and key names compare without regard to case; names and values, those of the file as
//     well as those a call gives, are trimmed of spaces and tabs; lines starting with ';' are
//     comments; a line without '=' inside a section is no key;
//   - a value enclosed in one pair of matching quotes (" or ') is returned without them;
//   - a value that does not fit is cut to size - 1 characters (the return value is size - 1); a
//     list of names (NULL section: the sections, empty names left out; NULL key: the keys of a
//     section) is double-NUL-terminated and fits only with a unit to spare: otherwise its last name
//     is cut so that it ends in two NULs at the end of the buffer, and the return value is size - 2;
//   - the default text loses its trailing spaces; a NULL default is "";
//   - integers: optional sign and leading decimal digits ("12abc" is 12, "0x10" is 0); a missing
//     key or an empty value gives the default;
//   - a file name without a folder names a file in the Windows directory;
//   - files are ANSI (Windows-1252) unless they start with a UTF-16 byte-order mark (little- or
//     big-endian) or a UTF-8 one; a write keeps the file's encoding and creates a missing file as
//     ANSI;
//   - writing: a NULL value deletes the key, a NULL key deletes the section, a NULL section fails
//     with ERROR_FILE_NOT_FOUND; the file is created on the first write that stores something;
//   - structures are stored as upper-case hex bytes followed by one checksum byte (the sum of the
//     bytes modulo 256).
//
// Writes refuse (ERROR_INVALID_PARAMETER) names and values holding a line break, section names
// holding ']' and key names holding '=': written as they are, they would change other entries of
// the file. They also refuse (ERROR_INVALID_DATA, the file unchanged) a file whose text is in no
// encoding above (UTF-16 without a mark, UTF-32, malformed UTF-8 or UTF-16): rewritten, it would
// lose bytes or mix encodings. Every call reads and writes the whole file under one process-wide
// lock.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);
UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCWSTR szFile);
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);
BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCWSTR szFile);
}
