#include "link_path.h"

#include "tdbus_guid.h"
#include "tdbuspci_guid.h"

namespace {

constexpr char kChannel[] = "\\DmaSet3";
constexpr ULONG kChannelLength = sizeof kChannel - 1;

WCHAR Upper(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

// `path` (its second character read as '?') names the channel of the interface `link` ("\??\...").
BOOLEAN NamesChannelOf(const CHAR* path, ULONG length, PCWSTR link) {
  ULONG linkLength = 0;
  while (link[linkLength] != 0) ++linkLength;
  if (length != linkLength + kChannelLength) return FALSE;
  for (ULONG i = 0; i < length; ++i) {
    WCHAR asked = i == 1 ? u'?' : static_cast<WCHAR>(static_cast<UCHAR>(path[i]));
    WCHAR known = i < linkLength ? link[i] : static_cast<WCHAR>(kChannel[i - linkLength]);
    if (Upper(asked) != Upper(known)) return FALSE;
  }
  return TRUE;
}

BOOLEAN IsChannelOfEnabledInterface(const GUID* interfaceClass, const CHAR* path, ULONG length) {
  PWSTR list = nullptr;
  if (!NT_SUCCESS(IoGetDeviceInterfaces(interfaceClass, nullptr, 0, &list)) || list == nullptr) return FALSE;
  BOOLEAN found = FALSE;
  for (PWSTR link = list; *link != 0 && !found; ) {
    found = NamesChannelOf(path, length, link);
    while (*link != 0) ++link;
    ++link;
  }
  ExFreePool(list);
  return found;
}

}  // namespace

NTSTATUS TditCheckLinkPath(const CHAR* path, ULONG bytes) {
  ULONG length = 0;
  while (length < bytes && path[length] != '\0') ++length;
  if (length == bytes || length < 4) return STATUS_INVALID_PARAMETER;
  if (IsChannelOfEnabledInterface(&GUID_DEVINTERFACE_TDBUS, path, length) ||
      IsChannelOfEnabledInterface(&GUID_DEVINTERFACE_TDBUSPCI, path, length)) {
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}
