#include "named_objects.h"

#include "../../base/ntstatus.h"
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "kernel_object_handle.h"
#include "last_error.h"
#include "status_mapping.h"

namespace platform::win32 {
namespace {

// The kernel name of a user object name, or false (with the last error) for a name Windows refuses.
bool KernelObjectName(LPCWSTR name, std::u16string& kernelName) {
  std::u16string_view text(name, platform::TextLength(name, 32768));
  for (std::u16string_view prefix : {u"Global\\", u"Local\\"}) {
    if (text.size() >= prefix.size() &&
        platform::CompareTextInsensitive(text.substr(0, prefix.size()), prefix) == 0) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  if (text.empty() || text.size() > 260 || text.find(u'\\') != std::u16string_view::npos) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  kernelName = u"\\BaseNamedObjects\\" + std::u16string(text);
  return true;
}

}  // namespace

bool NamedAttributes::Set(LPCWSTR userName) {
  if (userName == nullptr) return true;
  if (!KernelObjectName(userName, name)) return false;
  unicode.Buffer = name.data();
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  unicode.MaximumLength = unicode.Length;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_OPENIF, nullptr, nullptr);
  return true;
}

HANDLE HandleForCreated(NTSTATUS status, HANDLE kernelHandle, const char* typeName) {
  if (status == STATUS_OBJECT_TYPE_MISMATCH) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!SucceededOrSetLastError(status)) return nullptr;
  SetLastError(status == STATUS_OBJECT_NAME_EXISTS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return KernelObjectHandle::Insert(kernelHandle, typeName);
}

HANDLE OpenNamed(OpenCall open, DWORD access, LPCWSTR name, const char* typeName) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  NamedAttributes attributes;
  if (!attributes.Set(name)) return nullptr;
  HANDLE kernelHandle = nullptr;
  NTSTATUS status = open(&kernelHandle, access, attributes.Get());
  if (status == STATUS_OBJECT_TYPE_MISMATCH) status = STATUS_INVALID_HANDLE;
  if (!SucceededOrSetLastError(status)) return nullptr;
  return KernelObjectHandle::Insert(kernelHandle, typeName);
}

}  // namespace platform::win32
