#include "rtl_registry.h"

#include <string>

#include "../base/utf16_text.h"
#include "kernel_handles.h"
#include "registry_key_control.h"

using namespace platform::kernel;

namespace {

// A UNICODE_STRING holds at most this many characters.
constexpr size_t kMaxText = 32767;

std::u16string_view TextOf(PCWSTR s) { return platform::TextView(s, kMaxText); }

// The key a relative path starts from; false for a base this kernel does not offer.
bool BaseOf(ULONG relativeTo, std::u16string_view* base) {
  switch (relativeTo & ~RTL_REGISTRY_OPTIONAL) {
    case RTL_REGISTRY_ABSOLUTE:
      *base = u"";
      return true;
    case RTL_REGISTRY_SERVICES:
      *base = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
      return true;
    case RTL_REGISTRY_CONTROL:
      *base = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control";
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                                                PVOID ValueData, ULONG ValueLength) {
  std::u16string_view base;
  if (!BaseOf(RelativeTo, &base)) return STATUS_INVALID_PARAMETER;
  std::u16string path(base);
  if (!base.empty() && !TextOf(Path).empty()) path += u'\\';
  path += TextOf(Path);
  HANDLE key = nullptr;
  NTSTATUS status = OpenKeyByPath(path, KEY_SET_VALUE, KeyPathCreation::kCreateLast, &key);
  if (!NT_SUCCESS(status)) return status;
  std::u16string name(TextOf(ValueName));
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name.c_str());
  status = ZwSetValueKey(key, &valueName, 0, ValueType, ValueData, ValueLength);
  ZwClose(key);
  return status;
}
