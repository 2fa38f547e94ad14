#include "ps2_devices.h"

#include <algorithm>
#include <stdexcept>

#include "../../base/utf16_text.h"
#include "../../classdrv/i8042prt/i8042_port_driver.h"
#include "../../kernel/pnp_manager_control.h"

namespace platform::ps2 {

Ps2Device::Ps2Device(std::u16string_view hardwareId, int unit) {
  kernel::pnp::RootDeviceTraits traits;
  traits.deviceId = std::u16string(hardwareId);
  traits.instanceId = WidenUtf8("4&2f2d9a5&" + std::to_string(unit));
  traits.hardwareIds = {std::u16string(hardwareId)};
  NTSTATUS status = kernel::pnp::AddRootDevice(traits, &instancePath_);
  kernel::pnp::DeviceNodeInfo node;
  if (!NT_SUCCESS(status) || !kernel::pnp::QueryDeviceNode(instancePath_, &node))
    throw std::runtime_error("the PS/2 device could not be added to the device tree");
  pdo_ = node.pdo;
}

Ps2Device::~Ps2Device() {
  kernel::pnp::UnplugRootDevice(instancePath_);
  kernel::pnp::WaitForPnpIdle();
}

bool Ps2Device::SendBytes(const std::vector<UCHAR>& bytes) {
  return NT_SUCCESS(classdrv::DeliverI8042Bytes(pdo_, bytes));
}

namespace {

std::vector<UCHAR> ScanBytes(WORD scanCode, bool release) {
  std::vector<UCHAR> bytes;
  if ((scanCode & 0xFF00) != 0) bytes.push_back(static_cast<UCHAR>(scanCode >> 8));
  bytes.push_back(static_cast<UCHAR>((scanCode & 0x7F) | (release ? 0x80 : 0)));
  return bytes;
}

UCHAR Clamped(LONG value) { return static_cast<UCHAR>(std::clamp<LONG>(value, -255, 255) & 0xFF); }

}  // namespace

Ps2Keyboard::Ps2Keyboard(int unit) : Ps2Device(classdrv::kPs2KeyboardId, unit) {}

bool Ps2Keyboard::Press(WORD scanCode) { return SendBytes(ScanBytes(scanCode, false)); }
bool Ps2Keyboard::Release(WORD scanCode) { return SendBytes(ScanBytes(scanCode, true)); }
bool Ps2Keyboard::Tap(WORD scanCode) { return Press(scanCode) && Release(scanCode); }
bool Ps2Keyboard::Pause() { return SendBytes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}); }

USHORT Ps2Keyboard::Leds() const {
  classdrv::I8042KeyboardState state;
  return classdrv::QueryI8042KeyboardState(Pdo(), &state) ? state.leds : 0;
}

Ps2Mouse::Ps2Mouse(int unit) : Ps2Device(classdrv::kPs2MouseId, unit) {}

bool Ps2Mouse::Packet(LONG dx, LONG dy, int wheel) {
  LONG up = -dy;  // the device counts up as positive
  auto first = static_cast<UCHAR>(0x08 | buttons_ | (dx < 0 ? 0x10 : 0) | (up < 0 ? 0x20 : 0));
  return SendBytes({first, Clamped(dx), Clamped(up), static_cast<UCHAR>(static_cast<signed char>(-wheel))});
}

bool Ps2Mouse::Move(LONG dx, LONG dy) { return Packet(dx, dy, 0); }

bool Ps2Mouse::SetButtons(UCHAR buttons) {
  buttons_ = buttons & 0x07;
  return Packet(0, 0, 0);
}

bool Ps2Mouse::Wheel(int notches) { return Packet(0, 0, notches); }

}  // namespace platform::ps2
