// A small kernel display client of the kind that drives a virtual display: it finds the
// association interface of its display number, gets the slot's function table with
// IOCTL_TDBUS_GET_DISPLAY_INTERFACE, registers its callback and then draws into a surface of its
// own for the mode it sets, reporting what it changed, switching its display on and off and
// handing over its pointer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wdm.h>

#include "tdbus_display_interface.h"

namespace tdbus::testing {

class DisplayClient {
 public:
  ~DisplayClient();

  // Opens the association interface of `number` and gets table A (or B when `secondary`).
  NTSTATUS Connect(ULONG number, bool secondary);
  // Lets go of the association interface (the device may then be removed); the callback stays
  // registered until the driver is told otherwise, so the client must outlive the device.
  void Disconnect();
  const TDBUS_DISPLAY_INTERFACE& Interface() const { return interface_; }
  const TDBUS_DISPLAY_FUNCTIONS& Table() const { return interface_.Functions; }
  PVOID Context() const { return interface_.Context; }
  // The slot number the association interface names.
  ULONG Slot() const { return slot_; }

  BOOLEAN Register();
  BOOLEAN Unregister();
  // Sets the mode; while output is stopped the surface is made anew for it (cleared), while it
  // runs the driver keeps reading the surface it was given, which the client keeps.
  BOOLEAN SetMode(USHORT width, USHORT height, USHORT bitsPerPixel, ULONG rotation);
  // Starts output from the surface (made for the mode when there is none).
  BOOLEAN StartOutput();
  // Stops output; the surface is freed once the call has returned, as the driver no longer
  // reads it then.
  BOOLEAN StopOutput();
  // Fills a rectangle of the surface with `value` and reports it.
  BOOLEAN Draw(const TDBUS_DIRTY_RECT& rect, ULONG value);
  // Reports a rectangle as changed.
  BOOLEAN Report(const TDBUS_DIRTY_RECT& rect);
  BOOLEAN SetPower(bool on);
  BOOLEAN SetPointerShape(const TDBUS_POINTER_SHAPE& shape);
  // The surface: rows of the current mode's width without padding.
  std::vector<UCHAR>& Surface() { return surface_; }
  USHORT Width() const { return width_; }
  USHORT Height() const { return height_; }
  USHORT BytesPerPixel() const { return bytesPerPixel_; }
  ULONG Pitch() const { return static_cast<ULONG>(width_) * bytesPerPixel_; }
  // Drops the surface, as a client does when it is told its display is gone.
  void ReleaseSurface();
  bool HasSurface() const { return !surface_.empty(); }

  // The callback codes received so far, in order, but for the surface lock and unlock.
  std::vector<ULONG> Notices();

 private:
  static VOID NTAPI Callback(PVOID context, ULONG code, PVOID argument);

  PFILE_OBJECT file_ = nullptr;
  TDBUS_DISPLAY_INTERFACE interface_ = {};
  ULONG slot_ = ~0u;
  USHORT width_ = 0, height_ = 0, bytesPerPixel_ = 0;
  bool started_ = false;
  std::vector<UCHAR> surface_;
  std::mutex mutex_;
  std::vector<ULONG> notices_;
};

}  // namespace tdbus::testing
