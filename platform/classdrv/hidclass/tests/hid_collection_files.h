// Tests' access to the HID collections a minidriver's devices expose: their interface names, a
// kernel handle on the one whose name holds a part ("Col01", "Col02"), and I/O controls on it.
#pragma once

#include <wdm.h>

#include <string>
#include <vector>

namespace hid_test {

std::vector<std::u16string> HidInterfaces();
// A handle on the first collection whose interface name holds `part`, or null; the caller closes it.
HANDLE OpenHidCollection(const std::u16string& part);
NTSTATUS HidControl(HANDLE h, ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG_PTR* got);

}  // namespace hid_test
