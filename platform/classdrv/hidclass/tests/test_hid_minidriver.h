// "tdthidmini": a HID minidriver for the class driver's tests. Its device is a composite of a
// boot-style keyboard (report 1) and a two-contact touch screen (input report 2, feature report 3)
// with vendor 0x1234, product 0x5678, version 0x0100 and the product string "Test Touch Keyboard".
// Reads of the class driver wait until a test pushes an input report; features are kept per
// report ID; output reports are recorded. Every internal request it serves is logged by name.
#pragma once

#include <string>
#include <vector>

#include <wdm.h>

namespace hid_minidriver {

constexpr char16_t kService[] = u"tdthidmini";
constexpr char16_t kDeviceId[] = u"ROOT\\TDTHIDMINI";

void Load();
void Unload();
// Whether a device object of the minidriver's still exists, or a deleted one is still referenced
// (its last reference may go a moment after the Plug and Play manager went idle).
bool DevicesRemain();
// Installs the driver for its device, adds the device to the root and waits until the Plug and
// Play manager is idle (the device and its collections started); `path` gets its instance path.
NTSTATUS PlugDevice(std::u16string* path);
// The report descriptor of the devices plugged from now on, in place of the composite one (until
// the next Load).
void SetReportDescriptor(const std::vector<UCHAR>& descriptor);

// Completes a read of the class driver with `report` (ID byte first), once one waits (the class
// driver hands the report to its collection's opens before this returns); after a deadline with
// none waiting the report is kept for the next read.
void PushInputReport(const std::vector<UCHAR>& report);
// Reads of the class driver pending at the minidriver now.
size_t PendingReads();

std::vector<std::string> TakeLog();
std::vector<std::vector<UCHAR>> OutputReports();

}  // namespace hid_minidriver
