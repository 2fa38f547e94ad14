#include "drivers/bus/display_pointer_shape.h"

#include "drivers/bus/display_slot.h"

PDISPLAY_POINTER CreatePointer(struct _DEVICE_EXTENSION* extension) {
  auto* pointer = static_cast<PDISPLAY_POINTER>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DISPLAY_POINTER), kPointerTag));
  if (pointer == nullptr) return nullptr;
  RtlZeroMemory(pointer, sizeof *pointer);
  pointer->DeviceExtension = extension;
  pointer->X = pointer->Y = kNoPointerPosition;
  pointer->LastSentX = pointer->LastSentY = kNoPointerPosition;
  return pointer;
}

VOID FreePointer(PDISPLAY_POINTER pointer) {
  if (pointer == nullptr) return;
  if (pointer->Image != nullptr) ExFreePoolWithTag(pointer->Image, kPointerTag);
  ExFreePoolWithTag(pointer, kPointerTag);
}

BOOLEAN SnapshotPointer(struct _DISPLAY_SLOT* slot, DISPLAY_POINTER_SNAPSHOT* snapshot) {
  RtlZeroMemory(snapshot, sizeof *snapshot);
  KIRQL irql;
  KeAcquireSpinLock(&slot->RingLock, &irql);
  const DISPLAY_POINTER* pointer = slot->Cursor;
  if (pointer != nullptr) {
    snapshot->Width = pointer->Width;
    snapshot->Height = pointer->Height;
    snapshot->Pitch = pointer->Pitch;
    snapshot->HotSpotX = pointer->HotSpotX;
    snapshot->HotSpotY = pointer->HotSpotY;
    snapshot->X = pointer->X;
    snapshot->Y = pointer->Y;
    snapshot->Format = pointer->Format;
    snapshot->Visible = pointer->Visible;
    snapshot->HasImage = pointer->Image != nullptr;
    if (pointer->Image != nullptr) RtlCopyMemory(snapshot->Pixels, pointer->Image, kPointerImageSize);
  }
  KeReleaseSpinLock(&slot->RingLock, irql);
  return pointer != nullptr;
}
