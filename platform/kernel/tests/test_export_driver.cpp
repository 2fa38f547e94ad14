// An export driver: no driver object, functions for the drivers that import it. Built once plain
// and once leaking pool from its DllInitialize (TEST_EXPORT_LEAKS_POOL).
#include "platform/kernel/tests/test_export_driver.h"

#include "platform/kernel/debug_print.h"
#include "platform/kernel/io_structures.h"
#include "platform/kernel/pool.h"

extern "C" NTSTATUS NTAPI DllInitialize(PUNICODE_STRING registryPath) {
  DbgPrint("TestExport DllInitialize %wZ\n", registryPath);
#ifdef TEST_EXPORT_LEAKS_POOL
  ExAllocatePoolWithTag(NonPagedPoolNx, 32, TD_POOL_TAG('L', 'e', 'a', 'k'));
#endif
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI DllUnload() {
  DbgPrint("TestExport DllUnload\n");
  return STATUS_SUCCESS;
}

extern "C" int NTAPI TestExportTwice(int value) { return 2 * value; }

extern "C" int NTAPI TestExportSum(int first, int second) { return first + second; }
