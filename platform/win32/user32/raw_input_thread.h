// The raw input thread of the computer's window station: the reader of every keyboard and mouse
// class device. It opens each enabled interface of GUID_DEVINTERFACE_KEYBOARD and
// GUID_DEVINTERFACE_MOUSE (those present when it starts and those that arrive later), which
// reaches the top of the device's stack, so that every filter above the class device sees the
// reads; it keeps a read pending on each, hands every record that comes back to the windows
// registered for raw input (WM_INPUT, window_station.h) and turns the records into events of the
// system input queue (input_queue.h), in the order they came:
//   keyboard  the key of the scan code in the layout (KEY_E0: the extended key; the keypad's keys
//             follow Num Lock, which the station applies), KEY_BREAK a
//             release; the E1 1D record is Pause (its following 45 record belongs to it); codes the
//             layout has no key for (the fake shifts E0 2A / E0 AA) are dropped;
//   mouse     relative or absolute (MOUSE_MOVE_ABSOLUTE, 0..65535) motion, the three buttons'
//             transitions, then buttons 4 and 5 as the X buttons (XBUTTON1, XBUTTON2) and the
//             wheels, as events of their own.
// It reads the HID collections (GUID_DEVINTERFACE_HID) that are touch screens in the same way and
// hands their reports to the touch client (touch_screen_input.h).
// A device's reader ends when its read fails (the device went: STATUS_DEVICE_NOT_CONNECTED).
// Stopping cancels the pending reads (ZwCancelIoFile) and waits for the readers.
#pragma once

namespace platform::win32::user32 {

void StartRawInputThread();
void StopRawInputThread();

}  // namespace platform::win32::user32
