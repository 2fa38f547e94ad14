#include "link_power_patch.h"

namespace {

constexpr WCHAR kPciEnumeration[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI";
constexpr WCHAR kDeviceParameters[] = u"\\Device Parameters";
constexpr WCHAR kValueName[] = u"DisableSSLinkPM";

// Matched against the start of a device key's name, ignoring case.
constexpr const WCHAR* kPatchedControllers[] = {
    u"VEN_1033&DEV_0194",  // NEC USB 3.0 host controller
    u"VEN_1022&DEV_7812",  // AMD USB 3.0 host controller
};
constexpr ULONG kPrefixChars = 17;

constexpr ULONG kKeyInformationBytes = 536;
constexpr USHORT kPathBytes = 512;  // usable; the buffer has room for a terminator beyond it
constexpr ULONG kDeviceKeysTag = TD_POOL_TAG('1', '0', '0', '1');
constexpr ULONG kInstanceKeysTag = TD_POOL_TAG('1', '0', '0', '2');
constexpr ULONG kDevicePathTag = TD_POOL_TAG('1', '0', '0', '3');
constexpr ULONG kValuePathTag = TD_POOL_TAG('1', '0', '0', '4');

struct PatchBuffers {
  PKEY_BASIC_INFORMATION deviceKeys;
  PKEY_BASIC_INFORMATION instanceKeys;
  UNICODE_STRING devicePath;
  UNICODE_STRING valuePath;
};

WCHAR UpperAscii(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

bool IsPatchedController(PKEY_BASIC_INFORMATION key) {
  if (key->NameLength < kPrefixChars * sizeof(WCHAR)) return false;
  for (const WCHAR* prefix : kPatchedControllers) {
    ULONG i = 0;
    while (i < kPrefixChars && UpperAscii(key->Name[i]) == UpperAscii(prefix[i])) ++i;
    if (i == kPrefixChars) return true;
  }
  return false;
}

UNICODE_STRING NameOf(PKEY_BASIC_INFORMATION key) {
  UNICODE_STRING name;
  name.Buffer = key->Name;
  name.Length = static_cast<USHORT>(key->NameLength);
  name.MaximumLength = name.Length;
  return name;
}

// The subkey at `index` into `information`: STATUS_BUFFER_OVERFLOW for a name longer than the
// buffer. The buffer keeps room for the name's terminator.
NTSTATUS EnumerateSubkey(HANDLE key, ULONG index, PKEY_BASIC_INFORMATION information) {
  ULONG needed = 0;
  NTSTATUS status =
      ZwEnumerateKey(key, index, KeyBasicInformation, information, kKeyInformationBytes - sizeof(WCHAR), &needed);
  if (NT_SUCCESS(status)) information->Name[information->NameLength / sizeof(WCHAR)] = 0;
  return status;
}

// The first subkey at *index or after it whose name fits the buffer; *index is left at it. An
// overflowing name is skipped, but no registry key name is long enough to overflow, so a run of
// them means the registry answers wrongly: after kMaxSkippedNames the walk ends instead of going
// on for ever inside DriverEntry.
constexpr ULONG kMaxSkippedNames = 16;

NTSTATUS EnumerateFittingSubkey(HANDLE key, PULONG index, PKEY_BASIC_INFORMATION information) {
  for (ULONG skipped = 0;; ++skipped, ++*index) {
    NTSTATUS status = EnumerateSubkey(key, *index, information);
    if (status != STATUS_BUFFER_OVERFLOW || skipped == kMaxSkippedNames) return status;
  }
}

NTSTATUS OpenKey(PUNICODE_STRING path, PHANDLE key) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return ZwOpenKey(key, GENERIC_ALL, &attributes);
}

// `path` = `base` "\" `name` `tail`; false when it does not fit (the caller then skips it, so a
// cut path never names another key).
bool BuildPath(PUNICODE_STRING path, PCUNICODE_STRING base, PKEY_BASIC_INFORMATION key, PCWSTR tail) {
  path->Length = 0;
  UNICODE_STRING name = NameOf(key);
  bool fits = NT_SUCCESS(RtlAppendUnicodeStringToString(path, base)) &&
              NT_SUCCESS(RtlAppendUnicodeToString(path, u"\\")) &&
              NT_SUCCESS(RtlAppendUnicodeStringToString(path, &name)) &&
              (tail == nullptr || NT_SUCCESS(RtlAppendUnicodeToString(path, tail)));
  path->Buffer[path->Length / sizeof(WCHAR)] = 0;
  return fits;
}

VOID WriteValueUnderInstance(PatchBuffers* buffers) {
  ULONG one = 1;
  RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, buffers->valuePath.Buffer, kValueName, REG_DWORD, &one, sizeof one);
}

// Every instance of the device key at buffers->devicePath gets the value. A failed write does not
// stop the walk; an enumeration error does.
NTSTATUS PatchInstances(PatchBuffers* buffers) {
  HANDLE deviceKey = nullptr;
  NTSTATUS status = OpenKey(&buffers->devicePath, &deviceKey);
  if (!NT_SUCCESS(status)) return status;
  for (ULONG index = 0; NT_SUCCESS(EnumerateFittingSubkey(deviceKey, &index, buffers->instanceKeys)); ++index) {
    if (BuildPath(&buffers->valuePath, &buffers->devicePath, buffers->instanceKeys, kDeviceParameters))
      WriteValueUnderInstance(buffers);
  }
  ZwClose(deviceKey);
  return STATUS_SUCCESS;
}

// Walks the device keys of the PCI enumeration. Each index is visited once and only an overflowing
// name moves on to the next (a bounded number of them): any other error, STATUS_NO_MORE_ENTRIES
// included, ends the walk, so it ends after the entries the key has, whatever the registry answers.
VOID WalkPciDevices(HANDLE pciKey, PatchBuffers* buffers) {
  UNICODE_STRING pciPath;
  RtlInitUnicodeString(&pciPath, kPciEnumeration);
  for (ULONG index = 0; NT_SUCCESS(EnumerateFittingSubkey(pciKey, &index, buffers->deviceKeys)); ++index) {
    if (!IsPatchedController(buffers->deviceKeys)) continue;
    if (!BuildPath(&buffers->devicePath, &pciPath, buffers->deviceKeys, nullptr)) continue;
    if (!NT_SUCCESS(PatchInstances(buffers))) return;  // a device key that cannot be opened ends it
  }
}

bool AllocatePath(PUNICODE_STRING path, ULONG tag) {
  path->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kPathBytes + sizeof(WCHAR), tag));
  path->Length = 0;
  path->MaximumLength = kPathBytes;
  return path->Buffer != nullptr;
}

VOID FreeBuffers(PatchBuffers* buffers) {
  if (buffers->deviceKeys != nullptr) ExFreePoolWithTag(buffers->deviceKeys, kDeviceKeysTag);
  if (buffers->instanceKeys != nullptr) ExFreePoolWithTag(buffers->instanceKeys, kInstanceKeysTag);
  if (buffers->devicePath.Buffer != nullptr) ExFreePoolWithTag(buffers->devicePath.Buffer, kDevicePathTag);
  if (buffers->valuePath.Buffer != nullptr) ExFreePoolWithTag(buffers->valuePath.Buffer, kValuePathTag);
}

}  // namespace

VOID PatchHostControllerLinkPower() {
  UNICODE_STRING pciPath;
  RtlInitUnicodeString(&pciPath, kPciEnumeration);
  HANDLE pciKey = nullptr;
  if (!NT_SUCCESS(OpenKey(&pciPath, &pciKey))) return;
  PatchBuffers buffers{};
  buffers.deviceKeys =
      static_cast<PKEY_BASIC_INFORMATION>(ExAllocatePoolWithTag(PagedPool, kKeyInformationBytes, kDeviceKeysTag));
  buffers.instanceKeys =
      static_cast<PKEY_BASIC_INFORMATION>(ExAllocatePoolWithTag(PagedPool, kKeyInformationBytes, kInstanceKeysTag));
  bool allocated = buffers.deviceKeys != nullptr && buffers.instanceKeys != nullptr &&
                   AllocatePath(&buffers.devicePath, kDevicePathTag) && AllocatePath(&buffers.valuePath, kValuePathTag);
  if (allocated) WalkPciDevices(pciKey, &buffers);
  FreeBuffers(&buffers);
  ZwClose(pciKey);
}
