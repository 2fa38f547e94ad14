// An export driver: no driver object, functions for the drivers that import it.
#include "platform/kernel/debug_print.h"
#include "platform/kernel/io_structures.h"

extern "C" NTSTATUS DllInitialize(PUNICODE_STRING registryPath) {
  DbgPrint("TestExport DllInitialize %wZ\n", registryPath);
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS DllUnload() {
  DbgPrint("TestExport DllUnload\n");
  return STATUS_SUCCESS;
}

extern "C" int TestExportTwice(int value) { return 2 * value; }
