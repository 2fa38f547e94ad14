// The device and interface queries of pnp_syscalls.h; the event queues are in pnp_event_queue.cpp.
#include "pnp_syscalls.h"

#include <algorithm>

#include "../base/string_list.h"
#include "../base/utf16_text.h"
#include "device_interface_control.h"
#include "access_token.h"
#include "device_node.h"
#include "pnp_manager_control.h"

namespace {

using namespace platform::kernel::pnp;

// Copies `units` (which holds its terminators) into the caller's buffer.
NTSTATUS CopyOut(const std::u16string& units, WCHAR* buffer, ULONG bufferLength, PULONG requiredLength) {
  if (requiredLength == nullptr) return STATUS_ACCESS_VIOLATION;
  *requiredLength = static_cast<ULONG>(units.size());
  if (buffer == nullptr || bufferLength < units.size()) return STATUS_BUFFER_TOO_SMALL;
  std::copy(units.begin(), units.end(), buffer);
  return STATUS_SUCCESS;
}

std::u16string TextOf(const WCHAR* text) {
  return std::u16string(platform::TextView(text, PNP_MAX_INTERFACE_NAME_LENGTH + 1));
}

}  // namespace

extern "C" {

NTSTATUS NTAPI NtGetDeviceInterfaceList(const GUID* InterfaceClassGuid, const WCHAR* DeviceInstanceId, ULONG Flags,
                                        WCHAR* Buffer, ULONG BufferLength, PULONG RequiredLength) {
  std::u16string device = DeviceInstanceId == nullptr ? std::u16string() : TextOf(DeviceInstanceId);
  std::vector<std::u16string> names = InterfaceNames(InterfaceClassGuid, DeviceInstanceId == nullptr ? nullptr : &device,
                                                     (Flags & DEVICE_INTERFACE_INCLUDE_NONACTIVE) != 0);
  return CopyOut(platform::JoinStrings(names, true), Buffer, BufferLength, RequiredLength);
}

NTSTATUS NTAPI NtQueryDeviceInterface(const WCHAR* SymbolicLinkName, PPNP_INTERFACE_INFORMATION Information) {
  if (SymbolicLinkName == nullptr || Information == nullptr) return STATUS_ACCESS_VIOLATION;
  return FindInterface(TextOf(SymbolicLinkName), Information) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS NTAPI NtGetDeviceInstanceList(WCHAR* Buffer, ULONG BufferLength, PULONG RequiredLength) {
  std::vector<std::u16string> ids;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    for (const DeviceNode* node : AllNodesParentsFirstLocked())
      if (!node->missing) ids.push_back(node->instancePath);
  }
  return CopyOut(platform::JoinStrings(ids, true), Buffer, BufferLength, RequiredLength);
}

NTSTATUS NTAPI NtGetParentDeviceInstance(const WCHAR* DeviceInstanceId, WCHAR* Buffer, ULONG BufferLength,
                                         PULONG RequiredLength) {
  if (DeviceInstanceId == nullptr) return STATUS_ACCESS_VIOLATION;
  std::u16string parent;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    DeviceNode* node = FindNodeLocked(TextOf(DeviceInstanceId));
    if (node == nullptr) return STATUS_NO_SUCH_DEVICE;
    if (node->parent == nullptr) return STATUS_NOT_FOUND;
    parent = node->parent->instancePath;
  }
  parent += u'\0';
  return CopyOut(parent, Buffer, BufferLength, RequiredLength);
}

NTSTATUS NTAPI NtSetDeviceInstanceState(const WCHAR* DeviceInstanceId, ULONG Enable) {
  if (DeviceInstanceId == nullptr) return STATUS_ACCESS_VIOLATION;
  if (SeSinglePrivilegeCheck(LUID{SE_LOAD_DRIVER_PRIVILEGE, 0}, UserMode) == FALSE) return STATUS_PRIVILEGE_NOT_HELD;
  std::u16string device(TextOf(DeviceInstanceId));
  return Enable != 0 ? EnableDevice(device) : DisableDevice(device);
}

}  // extern "C"
