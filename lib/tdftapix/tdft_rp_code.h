// The result codes a job answers with (byte 7 of every response header; the link's own ones are
// in tdft_packet.h) and the one mapping from a failed file-system call's Win32 error to them.
#pragma once

#include <windows.h>

#include "tdft_packet.h"

constexpr BYTE TDFT_RPCODE_MORE = 1;            // an intermediate response; the exchange stays open
constexpr BYTE TDFT_RPCODE_ALREADY_EXISTS = 2;  // success class: the folder was there already
constexpr BYTE TDFT_RPCODE_LAST_CHUNK = 3;
constexpr BYTE TDFT_RPCODE_UNEXPECTED = 129;
constexpr BYTE TDFT_RPCODE_ABORT = 132;
constexpr BYTE TDFT_RPCODE_ACCESS_DENIED = 134;
constexpr BYTE TDFT_RPCODE_NOT_FOUND = 138;
constexpr BYTE TDFT_RPCODE_DIR_NOT_EMPTY = 139;
constexpr BYTE TDFT_RPCODE_INVALID_UNIQUE_ID = 140;
constexpr BYTE TDFT_RPCODE_SHARING_VIOLATION = 141;
constexpr BYTE TDFT_RPCODE_BUFFER_OVERFLOW = 142;
constexpr BYTE TDFT_RPCODE_DISK_FULL = 143;
// A move whose target exists already, or a new folder with a file in its place. Its own error
// code: the existing-folder answer (2) is of the success class and would tell the peer that the
// move or the folder was done.
constexpr BYTE TDFT_RPCODE_TARGET_EXISTS = 144;

// The RpCode of a Win32 error; errors outside the table give TDFT_RPCODE_FAIL.
BYTE TdftRpCodeFromWin32Error(DWORD error);

// The folder watcher's variant: the not-found errors and every error outside the table give
// TDFT_RPCODE_NOT_FOUND.
BYTE TdftWatchRpCodeFromWin32Error(DWORD error);
