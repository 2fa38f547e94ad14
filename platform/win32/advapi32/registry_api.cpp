#include "registry_api.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/registry_key_syscalls.h"
#include "../kernel32/kernel_object_handle.h"
#include "../kernel32/status_mapping.h"
#include "../kernel32/system_information_control.h"
#include "../kernel32/text_conversion.h"

namespace {

using platform::win32::HandleTable;
using platform::win32::KernelObjectHandle;

constexpr size_t kMaxText = 32767;  // what a UNICODE_STRING holds
constexpr const char* kKeyTypeName = "key";
constexpr ULONG_PTR kFirstPredefined = static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000));
constexpr size_t kPredefinedCount = 4;

std::u16string_view TextOf(LPCWSTR s) { return platform::TextView(s, kMaxText); }
std::u16string WideOf(LPCSTR s) { return platform::WidenAnsiText(s, kMaxText); }

// A counted string over `text`, which must outlive it (TextOf bounds its length).
UNICODE_STRING Counted(std::u16string_view text) {
  auto bytes = static_cast<USHORT>(std::min<size_t>(text.size(), kMaxText) * sizeof(WCHAR));
  return UNICODE_STRING{bytes, bytes, const_cast<PWSTR>(text.data())};
}

LSTATUS ErrorOf(NTSTATUS status) {
  return NT_SUCCESS(status) ? ERROR_SUCCESS : static_cast<LSTATUS>(RtlNtStatusToDosError(status));
}

size_t PredefinedIndex(HKEY key) { return reinterpret_cast<ULONG_PTR>(key) - kFirstPredefined; }
bool IsPredefined(HKEY key) { return PredefinedIndex(key) < kPredefinedCount; }

// A predefined key's path below \Registry.
std::u16string PredefinedPath(size_t index) {
  switch (index) {
    case 0:
      return u"Machine\\Software\\Classes";
    case 1:
      return u"User\\" + platform::win32::CurrentComputerIdentity().userName;
    case 2:
      return u"Machine";
    default:
      return u"User";
  }
}

NTSTATUS OpenOrCreatePart(bool create, HANDLE root, std::u16string_view name, ACCESS_MASK access, DWORD options,
                          HANDLE* key, ULONG* disposition) {
  UNICODE_STRING counted = Counted(name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE, root, nullptr);
  if (!create) return NtOpenKey(key, access, &attributes);
  return NtCreateKey(key, access, &attributes, 0, nullptr, options, disposition);
}

// Creates every missing part of `path` below `root`, the parts on the way opened with no rights
// (a relative name needs none of its root), the last with `access`.
NTSTATUS CreateEveryPart(HANDLE root, std::u16string_view path, ACCESS_MASK access, DWORD options, HANDLE* key,
                         ULONG* disposition) {
  HANDLE current = root;
  for (size_t begin = 0;;) {
    const size_t end = std::min(path.find(u'\\', begin), path.size());
    const bool last = end == path.size();
    HANDLE next = nullptr;
    NTSTATUS status = OpenOrCreatePart(true, current, path.substr(begin, end - begin), last ? access : 0, options,
                                       &next, disposition);
    if (current != root) NtClose(current);
    if (!NT_SUCCESS(status)) return status;
    current = next;
    if (last) break;
    begin = end + 1;
  }
  *key = current;
  return STATUS_SUCCESS;
}

NTSTATUS OpenPredefined(size_t index, HANDLE* key) {
  HANDLE registry = nullptr;
  NTSTATUS status = OpenOrCreatePart(false, nullptr, u"\\Registry", 0, 0, &registry, nullptr);
  if (!NT_SUCCESS(status)) return status;
  ULONG disposition = 0;
  status = CreateEveryPart(registry, PredefinedPath(index), MAXIMUM_ALLOWED, REG_OPTION_NON_VOLATILE, key, &disposition);
  NtClose(registry);
  return status;
}

// The kernel handle one call works on: a predefined key's, opened for the call, or the one behind
// an HKEY, kept open while the call runs even if another thread closes the HKEY.
class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (predefined_ != nullptr) NtClose(predefined_);
  }

  NTSTATUS Open(HKEY key) {
    if (IsPredefined(key)) return OpenPredefined(PredefinedIndex(key), &predefined_);
    entry_ = HandleTable::Get<KernelObjectHandle>(reinterpret_cast<HANDLE>(key));
    if (!entry_ || std::strcmp(entry_->TypeName(), kKeyTypeName) != 0) return STATUS_INVALID_HANDLE;
    return STATUS_SUCCESS;
  }
  HANDLE get() const { return predefined_ != nullptr ? predefined_ : entry_->KernelHandle(); }

 private:
  HANDLE predefined_ = nullptr;
  std::shared_ptr<KernelObjectHandle> entry_;
};

HKEY NewHkey(HANDLE kernelKey) { return reinterpret_cast<HKEY>(KernelObjectHandle::Insert(kernelKey, kKeyTypeName)); }

LSTATUS OpenKey(HKEY hKey, std::u16string_view subKey, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (subKey.empty() && IsPredefined(hKey)) {
    *result = hKey;
    return ERROR_SUCCESS;
  }
  KeyHandle root;
  NTSTATUS status = root.Open(hKey);
  HANDLE opened = nullptr;
  if (NT_SUCCESS(status)) status = OpenOrCreatePart(false, root.get(), subKey, access, 0, &opened, nullptr);
  if (NT_SUCCESS(status)) *result = NewHkey(opened);
  return ErrorOf(status);
}

LSTATUS CreateKey(HKEY hKey, std::u16string_view subKey, DWORD options, REGSAM access, PHKEY result,
                  LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (subKey.empty()) {
    LSTATUS error = OpenKey(hKey, subKey, access, result);
    if (error == ERROR_SUCCESS && disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
    return error;
  }
  KeyHandle root;
  NTSTATUS status = root.Open(hKey);
  HANDLE created = nullptr;
  ULONG made = 0;
  if (NT_SUCCESS(status))
    status = CreateEveryPart(root.get(), subKey, access, options & REG_OPTION_VOLATILE, &created, &made);
  if (NT_SUCCESS(status)) {
    *result = NewHkey(created);
    if (disposition != nullptr) *disposition = made;
  }
  return ErrorOf(status);
}

// Runs an information query with a buffer grown to the size it reports until the answer fits.
template <typename Query>
NTSTATUS QueryGrowing(std::vector<UCHAR>* buffer, Query query) {
  while (true) {
    ULONG needed = 0;
    NTSTATUS status = query(buffer->data(), static_cast<ULONG>(buffer->size()), &needed);
    if (status != STATUS_BUFFER_OVERFLOW && status != STATUS_BUFFER_TOO_SMALL) return status;
    buffer->resize(needed);
  }
}

// Hands a caller a name: its buffer of `*capacity` characters must hold it and its terminator.
LSTATUS CopyName(const WCHAR* name, ULONG nameBytes, LPWSTR out, LPDWORD capacity) {
  const DWORD length = nameBytes / sizeof(WCHAR);
  if (length >= *capacity) return ERROR_MORE_DATA;
  std::memcpy(out, name, nameBytes);
  out[length] = u'\0';
  *capacity = length;
  return ERROR_SUCCESS;
}

NTSTATUS QueryStored(HKEY hKey, std::u16string_view name, ULONG* type, std::vector<UCHAR>* data) {
  KeyHandle key;
  NTSTATUS status = key.Open(hKey);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING counted = Counted(name);
  std::vector<UCHAR> buffer(64);
  status = QueryGrowing(&buffer, [&](PVOID out, ULONG length, PULONG needed) {
    return NtQueryValueKey(key.get(), &counted, KeyValuePartialInformation, out, length, needed);
  });
  if (!NT_SUCCESS(status)) return status;
  const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
  *type = info->Type;
  data->assign(info->Data, info->Data + info->DataLength);
  return STATUS_SUCCESS;
}

bool IsStringType(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Hands data to a caller: the size always, the bytes when its buffer holds them.
LSTATUS CopyData(ULONG type, const std::vector<UCHAR>& data, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpType != nullptr) *lpType = type;
  LSTATUS result = ERROR_SUCCESS;
  if (lpData != nullptr) {
    if (*lpcbData < data.size())
      result = ERROR_MORE_DATA;
    else if (!data.empty())
      std::memcpy(lpData, data.data(), data.size());
  }
  if (lpcbData != nullptr) *lpcbData = static_cast<DWORD>(data.size());
  return result;
}

// UTF-16 string data (terminators included) as ANSI bytes.
std::vector<UCHAR> AnsiOf(const std::vector<UCHAR>& wide) {
  const int units = static_cast<int>(wide.size() / sizeof(WCHAR));
  if (units == 0) return {};
  std::u16string text(static_cast<size_t>(units), u'\0');
  std::memcpy(text.data(), wide.data(), static_cast<size_t>(units) * sizeof(WCHAR));
  std::vector<UCHAR> ansi(static_cast<size_t>(units));  // one byte per unit in Windows-1252
  int written = WideCharToMultiByte(CP_ACP, 0, text.data(), units, reinterpret_cast<LPSTR>(ansi.data()), units,
                                    nullptr, nullptr);
  ansi.resize(static_cast<size_t>(written));
  return ansi;
}

LSTATUS SetValue(HKEY hKey, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
  KeyHandle key;
  NTSTATUS status = key.Open(hKey);
  UNICODE_STRING counted = Counted(name);
  if (NT_SUCCESS(status)) status = NtSetValueKey(key.get(), &counted, 0, type, const_cast<BYTE*>(data), size);
  return ErrorOf(status);
}

bool QueryArgumentsValid(LPDWORD lpReserved, LPBYTE lpData, LPDWORD lpcbData) {
  return lpReserved == nullptr && (lpData == nullptr || lpcbData != nullptr);
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  UNREFERENCED_PARAMETER(ulOptions);
  return OpenKey(hKey, TextOf(lpSubKey), samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  UNREFERENCED_PARAMETER(ulOptions);
  return OpenKey(hKey, WideOf(lpSubKey), samDesired, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  UNREFERENCED_PARAMETER(Reserved);
  UNREFERENCED_PARAMETER(lpClass);
  UNREFERENCED_PARAMETER(lpSecurityAttributes);
  return CreateKey(hKey, TextOf(lpSubKey), dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  UNREFERENCED_PARAMETER(Reserved);
  UNREFERENCED_PARAMETER(lpClass);
  UNREFERENCED_PARAMETER(lpSecurityAttributes);
  return CreateKey(hKey, WideOf(lpSubKey), dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (!QueryArgumentsValid(lpReserved, lpData, lpcbData)) return ERROR_INVALID_PARAMETER;
  ULONG type = 0;
  std::vector<UCHAR> data;
  NTSTATUS status = QueryStored(hKey, TextOf(lpValueName), &type, &data);
  if (!NT_SUCCESS(status)) return ErrorOf(status);
  return CopyData(type, data, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (!QueryArgumentsValid(lpReserved, lpData, lpcbData)) return ERROR_INVALID_PARAMETER;
  ULONG type = 0;
  std::vector<UCHAR> data;
  NTSTATUS status = QueryStored(hKey, WideOf(lpValueName), &type, &data);
  if (!NT_SUCCESS(status)) return ErrorOf(status);
  return CopyData(type, IsStringType(type) ? AnsiOf(data) : data, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  UNREFERENCED_PARAMETER(Reserved);
  return SetValue(hKey, TextOf(lpValueName), dwType, lpData, cbData);
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  UNREFERENCED_PARAMETER(Reserved);
  if (!IsStringType(dwType) || lpData == nullptr) return SetValue(hKey, WideOf(lpValueName), dwType, lpData, cbData);
  std::u16string wide;
  platform::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(lpData), cbData), wide);
  return SetValue(hKey, WideOf(lpValueName), dwType, reinterpret_cast<const BYTE*>(wide.data()),
                  static_cast<DWORD>(wide.size() * sizeof(WCHAR)));
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr ||
      (lpClass != nullptr && (lpcchClass == nullptr || *lpcchClass == 0)))
    return ERROR_INVALID_PARAMETER;
  KeyHandle key;
  NTSTATUS status = key.Open(hKey);
  std::vector<UCHAR> buffer(sizeof(KEY_BASIC_INFORMATION) + 256 * sizeof(WCHAR));
  if (NT_SUCCESS(status))
    status = QueryGrowing(&buffer, [&](PVOID out, ULONG length, PULONG needed) {
      return NtEnumerateKey(key.get(), dwIndex, KeyBasicInformation, out, length, needed);
    });
  if (!NT_SUCCESS(status)) return ErrorOf(status);
  const auto* info = reinterpret_cast<const KEY_BASIC_INFORMATION*>(buffer.data());
  LSTATUS result = CopyName(info->Name, info->NameLength, lpName, lpcchName);
  if (result != ERROR_SUCCESS) return result;
  if (lpClass != nullptr) {
    lpClass[0] = u'\0';
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime != nullptr) {
    lpftLastWriteTime->dwLowDateTime = info->LastWriteTime.LowPart;
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(info->LastWriteTime.HighPart);
  }
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || !QueryArgumentsValid(lpReserved, lpData, lpcbData))
    return ERROR_INVALID_PARAMETER;
  KeyHandle key;
  NTSTATUS status = key.Open(hKey);
  std::vector<UCHAR> buffer(256);
  if (NT_SUCCESS(status))
    status = QueryGrowing(&buffer, [&](PVOID out, ULONG length, PULONG needed) {
      return NtEnumerateValueKey(key.get(), dwIndex, KeyValueFullInformation, out, length, needed);
    });
  if (!NT_SUCCESS(status)) return ErrorOf(status);
  const auto* info = reinterpret_cast<const KEY_VALUE_FULL_INFORMATION*>(buffer.data());
  LSTATUS result = CopyName(info->Name, info->NameLength, lpValueName, lpcchValueName);
  if (result != ERROR_SUCCESS) return result;
  const UCHAR* data = buffer.data() + info->DataOffset;
  return CopyData(info->Type, std::vector<UCHAR>(data, data + info->DataLength), lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  KeyHandle key;
  NTSTATUS status = key.Open(hKey);
  UNICODE_STRING counted = Counted(TextOf(lpValueName));
  if (NT_SUCCESS(status)) status = NtDeleteValueKey(key.get(), &counted);
  return ErrorOf(status);
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  KeyHandle root;
  NTSTATUS status = root.Open(hKey);
  HANDLE key = nullptr;
  if (NT_SUCCESS(status)) status = OpenOrCreatePart(false, root.get(), TextOf(lpSubKey), DELETE, 0, &key, nullptr);
  if (NT_SUCCESS(status)) {
    status = NtDeleteKey(key);
    NtClose(key);
  }
  return ErrorOf(status);
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  KeyHandle key;
  NTSTATUS status = key.Open(hKey);
  if (NT_SUCCESS(status)) status = NtFlushKey(key.get());
  return ErrorOf(status);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  auto entry = HandleTable::Get<KernelObjectHandle>(reinterpret_cast<HANDLE>(hKey));
  if (!entry || std::strcmp(entry->TypeName(), kKeyTypeName) != 0) return ERROR_INVALID_HANDLE;
  return HandleTable::Close(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"
