#include "drivers/tdbus/tests/display_client.h"

#include <cstring>

#include "platform/classdrv/display_client/kernel_control_request.h"
#include "tdbus_display_guid.h"
#include "tdbus_ioctl.h"

namespace tdbus::testing {
namespace {

constexpr ULONG kDisplayChannelBase = 0xF000;

// The first enabled interface of `guid`; empty when none.
std::u16string FirstInterface(const GUID& guid) {
  PWSTR list = nullptr;
  if (!NT_SUCCESS(IoGetDeviceInterfaces(&guid, nullptr, 0, &list))) return {};
  std::u16string name = list;
  ExFreePool(list);
  return name;
}

}  // namespace

DisplayClient::~DisplayClient() { Disconnect(); }

void DisplayClient::Disconnect() {
  if (file_ != nullptr) ObDereferenceObject(file_);
  file_ = nullptr;
}

NTSTATUS DisplayClient::Connect(ULONG number, bool secondary) {
  GUID guid = GUID_DEVINTERFACE_TDBUS_ASSOCIATION;
  guid.Data1 += number;
  std::u16string name = FirstInterface(guid);
  if (name.size() < 2) return STATUS_OBJECT_NAME_NOT_FOUND;
  slot_ = static_cast<ULONG>((name[name.size() - 2] - u'0') * 10 + (name.back() - u'0'));
  UNICODE_STRING path;
  path.Buffer = name.data();
  path.Length = path.MaximumLength = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoGetDeviceObjectPointer(&path, FILE_READ_DATA | FILE_WRITE_DATA, &file_, &device);
  if (!NT_SUCCESS(status)) return status;
  TDBUS_DISPLAY_INTERFACE_REQUEST request = {};
  request.TableSelect = secondary ? 1 : 0;
  request.DisplayChannel = kDisplayChannelBase + slot_;
  return platform::classdrv::SendKernelControl(device, IOCTL_TDBUS_GET_DISPLAY_INTERFACE, &request, sizeof request,
                                               &interface_, sizeof interface_);
}

BOOLEAN DisplayClient::Register() { return Table().RegisterClient(Context(), this, Callback, 0); }

BOOLEAN DisplayClient::Unregister() { return Table().RegisterClient(Context(), this, nullptr, 0); }

BOOLEAN DisplayClient::SetMode(USHORT width, USHORT height, USHORT bitsPerPixel, ULONG rotation) {
  USHORT bytes = static_cast<USHORT>(bitsPerPixel / 8);
  TDBUS_MODE mode{0, width, height, bitsPerPixel, static_cast<USHORT>(width * bytes)};
  if (!Table().SetMode(Context(), &mode, rotation)) return FALSE;
  width_ = width;
  height_ = height;
  bytesPerPixel_ = bytes;
  if (!started_) surface_.assign(static_cast<size_t>(Pitch()) * height_, 0);
  return TRUE;
}

BOOLEAN DisplayClient::StartOutput() {
  if (surface_.empty()) surface_.assign(static_cast<size_t>(Pitch()) * height_, 0);
  const BOOLEAN started = Table().StartOutput(Context(), surface_.data(), 0, 0, 0, 0);
  if (started) started_ = true;
  return started;
}

BOOLEAN DisplayClient::StopOutput() {
  BOOLEAN stopped = Table().StopOutput(Context());
  if (stopped) ReleaseSurface();
  return stopped;
}

BOOLEAN DisplayClient::Draw(const TDBUS_DIRTY_RECT& rect, ULONG value) {
  for (LONG y = rect.Top; y < rect.Bottom; ++y)
    for (LONG x = rect.Left; x < rect.Right; ++x)
      std::memcpy(&surface_[(static_cast<size_t>(y) * width_ + x) * bytesPerPixel_], &value, bytesPerPixel_);
  return Report(rect);
}

BOOLEAN DisplayClient::Report(const TDBUS_DIRTY_RECT& rect) { return Table().AddDirtyRect(Context(), &rect); }

BOOLEAN DisplayClient::SetPower(bool on) { return Table().SetPowerState(Context(), on ? 1 : 0); }

BOOLEAN DisplayClient::SetPointerShape(const TDBUS_POINTER_SHAPE& shape) {
  return Table().SetPointerShape(Context(), &shape);
}

void DisplayClient::ReleaseSurface() {
  started_ = false;
  std::vector<UCHAR>().swap(surface_);
}

std::vector<ULONG> DisplayClient::Notices() {
  std::lock_guard lock(mutex_);
  return notices_;
}

VOID NTAPI DisplayClient::Callback(PVOID context, ULONG code, PVOID) {
  auto* self = static_cast<DisplayClient*>(context);
  if (code == TDBUS_NOTIFY_LOCK_SURFACE || code == TDBUS_NOTIFY_UNLOCK_SURFACE) return;
  std::lock_guard lock(self->mutex_);
  self->notices_.push_back(code);
}

}  // namespace tdbus::testing
