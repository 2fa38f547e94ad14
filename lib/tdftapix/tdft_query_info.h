// The texts the peer can ask of this computer (query info requests): its name, system folders,
// the user, and the link's speeds.
#pragma once

#include "kq_unknown.h"
#include "tdft_api.h"

constexpr ULONG TDFT_INFO_COMPUTER_NAME = 1;
constexpr ULONG TDFT_INFO_SYSTEM_DRIVE = 2;
constexpr ULONG TDFT_INFO_WINDOWS_DIR = 3;
constexpr ULONG TDFT_INFO_USER_NAME = 4;
constexpr ULONG TDFT_INFO_USER_PROFILE = 5;
constexpr ULONG TDFT_INFO_PERSONAL = 6;
constexpr ULONG TDFT_INFO_DESKTOP = 7;
constexpr ULONG TDFT_INFO_FAVORITES = 8;
constexpr ULONG TDFT_INFO_PEER_SPEED = 256;
constexpr ULONG TDFT_INFO_LOCAL_SPEED = 257;

// The text of `selector` into `text` (terminated). SUCCESS; the mapped error of a failed call;
// NOT_IMPLEMENTED for an unknown selector, or a speed when `link` offers no ITdftLinkInfo.
BYTE TdftQueryInfoText(ULONG selector, IUnknown* link, WCHAR (&text)[TDFT_PATH_CHARS]);

// "1.1", "2.0" or "3.0" for the device transport, the number for TCP, "UNK <number>" otherwise.
void TdftSpeedText(ULONG transport, ULONG mbps, WCHAR (&text)[TDFT_PATH_CHARS]);
