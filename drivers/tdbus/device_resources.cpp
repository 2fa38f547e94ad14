#include "device_resources.h"

#include "display_slots.h"
#include "usb_configuration.h"

namespace {

VOID FreeFrameBuffer(BUS_FRAME_BUFFER& frame) {
  if (frame.Mdl != nullptr) {
    if (frame.Locked) MmUnlockPages(frame.Mdl);
    IoFreeMdl(frame.Mdl);
  }
  if (frame.Buffer != nullptr) ExFreePoolWithTag(frame.Buffer, kBusTag);
  frame = BUS_FRAME_BUFFER{};
}

NTSTATUS AllocateFrameBuffer(BUS_FRAME_BUFFER& frame) {
  frame = BUS_FRAME_BUFFER{};
  frame.Buffer = ExAllocatePoolWithTag(PagedPool, kFrameBufferSize, kBusTag);
  if (frame.Buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  frame.Mdl = IoAllocateMdl(frame.Buffer, kFrameBufferSize, FALSE, FALSE, nullptr);
  if (frame.Mdl == nullptr) return STATUS_SUCCESS;
  __try {
    MmProbeAndLockPages(frame.Mdl, KernelMode, IoWriteAccess);
    frame.Locked = TRUE;
  } __except (EXCEPTION_EXECUTE_HANDLER) {
    frame.Locked = FALSE;
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS AllocateFrameBuffers(PDEVICE_EXTENSION extension) {
  for (BUS_FRAME_BUFFER& frame : extension->FrameBuffer) {
    if (!NT_SUCCESS(AllocateFrameBuffer(frame))) {
      for (BUS_FRAME_BUFFER& other : extension->FrameBuffer) FreeFrameBuffer(other);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  return STATUS_SUCCESS;
}

VOID ReleaseDeviceResources(PDEVICE_EXTENSION extension, bool frameBuffers) {
  FreeConfiguration(extension);
  ReleaseDisplaySlots(extension);
  if (!frameBuffers) return;
  for (BUS_FRAME_BUFFER& frame : extension->FrameBuffer) FreeFrameBuffer(frame);
}
