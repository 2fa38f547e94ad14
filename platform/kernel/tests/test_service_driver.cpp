// A driver that the service loader tests install in a computer's image. It reports its entry and
// unload in the debug log; built once plain, once leaking pool (TEST_DRIVER_LEAKS_POOL) and once
// failing its DriverEntry (TEST_DRIVER_FAILS_ENTRY).
#include "platform/kernel/debug_print.h"
#include "platform/kernel/io_structures.h"
#include "platform/kernel/pool.h"

namespace {

VOID NTAPI Unload(PDRIVER_OBJECT) { DbgPrint("TestDriver DriverUnload\n"); }

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  DbgPrint("TestDriver DriverEntry %wZ\n", registryPath);
  driver->DriverUnload = Unload;
#ifdef TEST_DRIVER_FAILS_ENTRY
  return STATUS_DEVICE_CONFIGURATION_ERROR;
#else
#ifdef TEST_DRIVER_LEAKS_POOL
  ExAllocatePoolWithTag(NonPagedPoolNx, 48, TD_POOL_TAG('L', 'e', 'a', 'k'));
#endif
  return STATUS_SUCCESS;
#endif
}
