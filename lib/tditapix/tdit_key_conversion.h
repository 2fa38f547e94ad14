// Turns the keys a client hands the keyboard control (characters, virtual keys, scan codes) into
// the scan-code records (kind 4) the input service injects, with the keyboard layout of the
// calling thread. Extended keys carry their 0xE0 prefix in the code's high byte.
#pragma once

#include <vector>

#include "tdit_api.h"

namespace tdit {

constexpr BYTE kTditKeyCharacter = 1;
constexpr BYTE kTditKeyVirtual = 2;
constexpr BYTE kTditKeyScanCode = 4;

// The scan code of virtual key `vk`, with the prefix for an extended key: the layout names the
// extended keys from Windows Vista on (`osVersion` as OsVersionCode gives it); before, a fixed
// list of them does. 0 when the key has no scan code.
USHORT ScanCodeOfVirtualKey(UINT vk, ULONG osVersion);

// Appends the keys `key` stands for: a character as the key that types it, with the Shift, Ctrl
// and Alt it needs going down before it and coming up after it; a virtual key or a scan code as
// one record. The break flag's bit 0 says key up (the record gets 0 or 1); its bit 1 marks a scan
// code as an extended key's, which gets the 0xE0 prefix when its code has none. False, with
// nothing appended, for another kind, a character the layout cannot type, or a key without a
// scan code.
bool AppendScanCodes(const TditKeyRecord& key, ULONG osVersion, std::vector<TditKeyRecord>* out);

// A hot key's one record with break flag 0: a character names the key that types it (a hot-key
// slot holds keys, not shift states). False when it does not convert.
bool ConvertHotKey(const TditKeyRecord& key, ULONG osVersion, TditKeyRecord* out);

}  // namespace tdit
