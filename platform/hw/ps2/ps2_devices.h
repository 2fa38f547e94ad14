// A computer's PS/2 keyboard and mouse: devices on the root of the Plug and Play tree (the
// keyboard ACPI\PNP0303, the mouse ACPI\PNP0F13) whose bytes reach the i8042 port driver as the
// controller would read them. A device is in the tree, started, from its construction to its
// destruction (which unplugs it).
//
// Keys are set-1 scan codes: 0x1E is A, 0xE048 the extended Up arrow (0xE0 sent first). Press
// sends the make code, Release the break code (bit 7 set). Mouse motion is relative, Y down
// positive as on the screen; each call sends one packet with the buttons held then.
#pragma once

#include <string>
#include <vector>

#include "../../kernel/io_structures.h"

namespace platform::ps2 {

class Ps2Device {
 public:
  Ps2Device(const Ps2Device&) = delete;
  Ps2Device& operator=(const Ps2Device&) = delete;
  virtual ~Ps2Device();

  const std::u16string& InstancePath() const { return instancePath_; }
  PDEVICE_OBJECT Pdo() const { return pdo_; }
  // The bytes as the device sends them; false when the port does not take them (not started).
  bool SendBytes(const std::vector<UCHAR>& bytes);

 protected:
  Ps2Device(std::u16string_view hardwareId, int unit);

 private:
  std::u16string instancePath_;
  PDEVICE_OBJECT pdo_ = nullptr;
};

class Ps2Keyboard final : public Ps2Device {
 public:
  explicit Ps2Keyboard(int unit = 0);
  bool Press(WORD scanCode);
  bool Release(WORD scanCode);
  bool Tap(WORD scanCode);
  // Pause/Break: its six bytes, E1 1D 45 E1 9D C5.
  bool Pause();
  USHORT Leds() const;
};

class Ps2Mouse final : public Ps2Device {
 public:
  explicit Ps2Mouse(int unit = 0);
  static constexpr UCHAR kLeft = 1, kRight = 2, kMiddle = 4;
  bool Move(LONG dx, LONG dy);
  // The buttons held from now on (kLeft | kRight | kMiddle).
  bool SetButtons(UCHAR buttons);
  // Positive notches turn the wheel away from the user.
  bool Wheel(int notches);

 private:
  bool Packet(LONG dx, LONG dy, int wheel);
  UCHAR buttons_ = 0;
};

}  // namespace platform::ps2
