// The USB host controller as a device model of a computer's boot: the settings line
//   [devices]
//   usb_host = super        ; the port's fastest speed: super (the default), high or full
// makes a root hub in the Plug and Play tree on the host end of the computer's cable (its settings
// must name a cable whose end is host), so that the device on the far end gets its PDO and the
// driver installed for its hardware id. The hub leaves the tree when the computer shuts down.
#pragma once

namespace platform::usbhost {

// A setting other than one speed word, or a computer without the host end of a cable, stops the
// boot.
constexpr const char* kUsbHostModelName = "usb_host";

}  // namespace platform::usbhost
