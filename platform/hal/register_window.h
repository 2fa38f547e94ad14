// Mapped register windows: MmMapIoSpace of a physical range inside a device's memory BAR, and the
// READ_REGISTER_* / WRITE_REGISTER_* accessors through which every access reaches the device model.
//
// A window is not memory: its addresses lie in a reserved, inaccessible range, so a driver that
// dereferences one directly faults at once instead of bypassing the model. The accessors translate
// the address back to (device, BAR, offset). An access outside every window, after the window was
// unmapped, straddling a window's end or misaligned for its width is a verifier failure; such a read
// answers all ones and such a write is dropped. Windows onto a device that was unplugged read all
// ones, as a device gone from the bus does.
#pragma once

#include "physical_memory.h"

extern "C" {
PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
VOID NTAPI MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

UCHAR NTAPI READ_REGISTER_UCHAR(volatile UCHAR* Register);
USHORT NTAPI READ_REGISTER_USHORT(volatile USHORT* Register);
ULONG NTAPI READ_REGISTER_ULONG(volatile ULONG* Register);
VOID NTAPI WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value);
VOID NTAPI WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value);
VOID NTAPI WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);
}
