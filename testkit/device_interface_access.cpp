#include "testkit/device_interface_access.h"

namespace tdlink::testing {

InterfaceEventQueue::InterfaceEventQueue(const GUID& interfaceClass) {
  ULONG queue = 0;
  ULONG filter = 0;
  if (NtCreatePlugPlayEventQueue(&queue) != STATUS_SUCCESS) return;
  if (NtAddPlugPlayInterfaceFilter(queue, &interfaceClass, &filter) != STATUS_SUCCESS) {
    NtClosePlugPlayEventQueue(queue);
    return;
  }
  queue_ = queue;
}

InterfaceEventQueue::~InterfaceEventQueue() {
  if (queue_ != 0) NtClosePlugPlayEventQueue(queue_);
}

NTSTATUS InterfaceEventQueue::Next(LARGE_INTEGER timeout, InterfaceEvent* event) {
  PNP_USER_EVENT taken{};
  const NTSTATUS status = NtGetPlugPlayEvent(queue_, &timeout, &taken);
  if (status == STATUS_SUCCESS) *event = InterfaceEvent{taken.Kind, std::u16string(taken.Name)};
  return status;
}

bool InterfaceEventQueue::NoneWaiting() {
  PNP_USER_EVENT taken{};
  LARGE_INTEGER poll{};
  return NtGetPlugPlayEvent(queue_, &poll, &taken) == STATUS_TIMEOUT;
}

bool InterfaceEnabled(const std::u16string& name) {
  PNP_INTERFACE_INFORMATION information{};
  return !name.empty() && NtQueryDeviceInterface(name.c_str(), &information) == STATUS_SUCCESS &&
         (information.Flags & PNP_INTERFACE_ACTIVE) != 0;
}

NTSTATUS OpenInterface(const std::u16string& path, HANDLE* file) {
  std::u16string name = path;
  UNICODE_STRING text;
  text.Buffer = name.data();
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK status{};
  return NtCreateFile(file, GENERIC_READ | GENERIC_WRITE, &attributes, &status, nullptr, 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, 0, nullptr, 0);
}

}  // namespace tdlink::testing
