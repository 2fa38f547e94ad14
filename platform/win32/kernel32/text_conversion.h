// MultiByteToWideChar and WideCharToMultiByte for the ANSI code page (CP_ACP, CP_THREAD_ACP and
// 1252: Windows-1252) and UTF-8 (CP_UTF8).
//
// UTF-8: malformed input fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS and otherwise becomes U+FFFD (one per byte that starts no valid sequence;
// an unpaired surrogate becomes EF BF BD). ANSI: every byte converts; a character the code page
// lacks becomes the default character ('?' unless the caller gives one), without best-fit mapping.
#pragma once

#include "../../base/windows_types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

extern "C" {
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
}
