#include "window_properties.h"

#include <vector>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "window_station_client.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace {

// The call's answer for `name`; false (last error set) when the name is unusable or the call failed.
bool CallProp(ULONG operation, HWND hwnd, LPCWSTR name, HANDLE value, HANDLE* result) {
  *result = nullptr;
  if (name == nullptr) return FailWith(ERROR_INVALID_PARAMETER, false);
  USER_CLASS_NAME key = user32::ClassNameOf(name);
  NTSTATUS status = NtUserProp(operation, hwnd, &key, value, result);
  return status == ERROR_SUCCESS ? true : FailWith(static_cast<DWORD>(status), false);
}

}  // namespace

extern "C" {

BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE value) {
  HANDLE previous = nullptr;
  return CallProp(UserPropSet, hwnd, name, value, &previous) ? TRUE : FALSE;
}

HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name) {
  HANDLE value = nullptr;
  return CallProp(UserPropGet, hwnd, name, nullptr, &value) ? value : nullptr;
}

HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name) {
  HANDLE value = nullptr;
  return CallProp(UserPropRemove, hwnd, name, nullptr, &value) ? value : nullptr;
}

INT WINAPI EnumPropsW(HWND hwnd, PROPENUMPROCW proc) {
  if (proc == nullptr) return FailWith(ERROR_INVALID_PARAMETER, -1);
  std::vector<USER_PROP_ENTRY> props(8);
  for (;;) {
    ULONG count = 0;
    NTSTATUS status = NtUserListProps(hwnd, props.data(), static_cast<ULONG>(props.size()), &count);
    if (status != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(status), -1);
    if (count <= props.size()) {
      props.resize(count);
      break;
    }
    props.resize(count * 2);
  }
  INT answer = -1;
  for (const USER_PROP_ENTRY& prop : props) {
    answer = proc(hwnd, prop.name.name, prop.value);
    if (!answer) break;
  }
  return answer;
}
}
