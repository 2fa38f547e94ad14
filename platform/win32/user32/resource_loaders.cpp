#include "resource_loaders.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "../../base/winerror.h"
#include "../kernel32/module_resources_control.h"
#include "call_failure.h"

namespace platform::win32::user32 {
namespace {

constexpr WORD kLastAcceleratorEntry = 0x80;
constexpr size_t kAcceleratorEntryBytes = 8;
constexpr UINT kStringsPerBlock = 16;

const BYTE* ResourceOf(HINSTANCE instance, LPCWSTR type, LPCWSTR name, DWORD* size) {
  const BYTE* bytes = nullptr;
  if (!FindResourceBytes(instance, type, name, &bytes, size)) return nullptr;
  return bytes;
}

WORD WordAt(const BYTE* bytes) { return static_cast<WORD>(bytes[0] | (bytes[1] << 8)); }

std::vector<ACCEL> AcceleratorEntries(const BYTE* bytes, DWORD size) {
  std::vector<ACCEL> entries;
  for (DWORD offset = 0; offset + kAcceleratorEntryBytes <= size; offset += kAcceleratorEntryBytes) {
    WORD flags = WordAt(bytes + offset);
    entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), WordAt(bytes + offset + 2), WordAt(bytes + offset + 4)});
    if (flags & kLastAcceleratorEntry) break;
  }
  return entries;
}

struct LoadedAccelerators {
  std::mutex lock;
  // By the resource's bytes: however the module and name were spelt, one resource is one table.
  std::map<const BYTE*, HACCEL> tables;
};

LoadedAccelerators& TheLoadedAccelerators() {
  static LoadedAccelerators loaded;
  return loaded;
}

// The string's units inside its block, or null when the block does not hold it.
const char16_t* StringInBlock(const BYTE* block, DWORD size, UINT index, WORD* length) {
  DWORD offset = 0;
  for (UINT i = 0; i <= index; ++i) {
    if (offset + 2 > size) return nullptr;
    WORD units = WordAt(block + offset);
    if (offset + 2 + DWORD{units} * 2 > size) return nullptr;
    if (i == index) {
      *length = units;
      return reinterpret_cast<const char16_t*>(block + offset + 2);
    }
    offset += 2 + DWORD{units} * 2;
  }
  return nullptr;
}

}  // namespace
}  // namespace platform::win32::user32

using namespace platform::win32::user32;

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam) {
  DWORD size = 0;
  const BYTE* dialogTemplate = ResourceOf(instance, RT_DIALOG, templateName, &size);
  if (dialogTemplate == nullptr) return nullptr;
  return CreateDialogIndirectParamW(instance, dialogTemplate, parent, dialogProc, initParam);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam) {
  DWORD size = 0;
  const BYTE* dialogTemplate = ResourceOf(instance, RT_DIALOG, templateName, &size);
  if (dialogTemplate == nullptr) return -1;
  return DialogBoxIndirectParamW(instance, dialogTemplate, parent, dialogProc, initParam);
}

HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  DWORD size = 0;
  const BYTE* menuTemplate = ResourceOf(instance, RT_MENU, name, &size);
  if (menuTemplate == nullptr) return nullptr;
  return LoadMenuIndirectW(menuTemplate);
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  DWORD size = 0;
  const BYTE* bytes = ResourceOf(instance, RT_ACCELERATOR, name, &size);
  if (bytes == nullptr) return nullptr;
  LoadedAccelerators& loaded = TheLoadedAccelerators();
  std::lock_guard<std::mutex> hold(loaded.lock);
  auto found = loaded.tables.find(bytes);
  if (found != loaded.tables.end()) return found->second;
  std::vector<ACCEL> entries = AcceleratorEntries(bytes, size);
  if (entries.empty()) return FailWith(ERROR_RESOURCE_DATA_NOT_FOUND, static_cast<HACCEL>(nullptr));
  HACCEL table = CreateAcceleratorTableW(entries.data(), static_cast<INT>(entries.size()));
  if (table != nullptr) loaded.tables.emplace(bytes, table);
  return table;
}

INT WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR lpBuffer, INT cchBufferMax) {
  if (lpBuffer == nullptr) return FailWith(ERROR_INVALID_PARAMETER, 0);
  if (cchBufferMax > 0) lpBuffer[0] = 0;
  DWORD size = 0;
  const BYTE* block = ResourceOf(instance, RT_STRING, MAKEINTRESOURCEW(id / kStringsPerBlock + 1), &size);
  WORD length = 0;
  const char16_t* text = block != nullptr ? StringInBlock(block, size, id % kStringsPerBlock, &length) : nullptr;
  if (text == nullptr || length == 0) return FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
  if (cchBufferMax == 0) {
    *reinterpret_cast<const char16_t**>(lpBuffer) = text;
    return length;
  }
  INT copied = std::min<INT>(length, cchBufferMax - 1);
  std::copy_n(text, copied, lpBuffer);
  lpBuffer[copied] = 0;
  return copied;
}
