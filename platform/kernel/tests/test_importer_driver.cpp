// A driver that imports a function of the test export driver.
#include "platform/kernel/debug_print.h"
#include "platform/kernel/io_structures.h"
#include "platform/kernel/tests/test_export_driver.h"

namespace {

VOID NTAPI Unload(PDRIVER_OBJECT) { DbgPrint("Importer DriverUnload\n"); }

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  DbgPrint("Importer DriverEntry %d\n", TestExportTwice(21));
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
