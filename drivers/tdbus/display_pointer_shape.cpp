#include "display_pointer_shape.h"

#include "display_output.h"
#include "display_slot.h"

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

namespace {

constexpr ULONG kMaskSet = 0xFF000000;  // top byte 0xFF: combined with the screen by XOR

bool Bit(const VOID* bits, ULONG pitch, ULONG x, ULONG y) {
  const UCHAR* row = static_cast<const UCHAR*>(bits) + static_cast<SIZE_T>(y) * pitch;
  return (row[x / 8] & (0x80 >> (x % 8))) != 0;
}

ULONG Pixel(const VOID* bits, ULONG pitch, ULONG x, ULONG y) {
  ULONG value;
  RtlCopyMemory(&value, static_cast<const UCHAR*>(bits) + static_cast<SIZE_T>(y) * pitch + x * 4u, sizeof value);
  return value;
}

// AND and XOR bits: (1, 1) inverts, (1, 0) leaves the screen, (0, 1) white, (0, 0) black.
bool ConvertMonochrome(const TDBUS_POINTER_SHAPE& shape, ULONG width, ULONG height, PULONG image) {
  if (shape.Width == 0 || shape.Width % 8 != 0 || shape.MaskBits == nullptr || shape.ImageBits == nullptr) return false;
  for (ULONG y = 0; y < height; ++y) {
    for (ULONG x = 0; x < width; ++x) {
      bool andBit = Bit(shape.MaskBits, shape.MaskPitch, x, y);
      bool xorBit = Bit(shape.ImageBits, shape.ImagePitch, x, y);
      image[y * width + x] = (andBit ? kMaskSet : 0) | (xorBit ? 0x00FFFFFF : 0);
    }
  }
  return true;
}

// Masked pixels: white inverts, black leaves the screen, another colour is XORed; the others
// replace the screen.
bool ConvertColour(const TDBUS_POINTER_SHAPE& shape, ULONG width, ULONG height, PULONG image) {
  if (shape.ImageFormat != TDBUS_POINTER_COLOR_FORMAT || shape.MaskBitsPerPixel != 1 || shape.MaskBits == nullptr ||
      shape.ImageBits == nullptr)
    return false;
  for (ULONG y = 0; y < height; ++y) {
    for (ULONG x = 0; x < width; ++x) {
      ULONG colour = Pixel(shape.ImageBits, shape.ImagePitch, x, y) & 0x00FFFFFF;
      ULONG& out = image[y * width + x];
      if (!Bit(shape.MaskBits, shape.MaskPitch, x, y)) out = colour | kMaskSet;
      else if (colour == 0x00FFFFFF) out = 0xFFFFFFFF;
      else if (colour == 0) out = kMaskSet;
      else out = colour;
    }
  }
  return true;
}

bool CopyImage(const TDBUS_POINTER_SHAPE& shape, ULONG width, ULONG height, PULONG image) {
  if (shape.ImageBits == nullptr) return false;
  for (ULONG y = 0; y < height; ++y)
    RtlCopyMemory(image + y * width, static_cast<const UCHAR*>(shape.ImageBits) + static_cast<SIZE_T>(y) * shape.ImagePitch,
                  width * 4u);
  return true;
}

bool Convert(const TDBUS_POINTER_SHAPE& shape, ULONG width, ULONG height, PULONG image) {
  switch (shape.Type) {
    case TDBUS_POINTER_MONOCHROME: return ConvertMonochrome(shape, width, height, image);
    case TDBUS_POINTER_COLOR: return ConvertColour(shape, width, height, image);
    default: return CopyImage(shape, width, height, image);
  }
}

ULONG Limit(ULONG side) { return side < kPointerMaxSide ? side : kPointerMaxSide; }

// Under RingLock.
VOID Hide(DISPLAY_POINTER& pointer) {
  pointer.Visible = FALSE;
  pointer.X = pointer.Y = kNoPointerPosition;
}

// The shape is converted into a block of its own outside the lock and then swapped in, so that a
// snapshot never sees half a shape; the block it replaces is freed after the lock is left.
bool SetNewShape(DISPLAY_SLOT& slot, const TDBUS_POINTER_SHAPE& shape) {
  ULONG width = Limit(shape.Width);
  ULONG height = Limit(shape.Height);
  auto* image = static_cast<PULONG>(ExAllocatePoolWithTag(NonPagedPool, kPointerImageSize, kPointerTag));
  bool converted = image != nullptr;
  if (converted) {
    RtlZeroMemory(image, kPointerImageSize);
    converted = Convert(shape, width, height, image);
  }
  if (!converted && image != nullptr) {
    ExFreePoolWithTag(image, kPointerTag);
    image = nullptr;
  }
  KIRQL irql;
  KeAcquireSpinLock(&slot.RingLock, &irql);
  DISPLAY_POINTER& pointer = *slot.Cursor;
  PULONG old = pointer.Image;
  pointer.Image = image;
  pointer.ImageCapacity = image != nullptr ? kPointerImageSize : 0;
  if (converted) {
    pointer.Width = width;
    pointer.Height = height;
    pointer.Pitch = width * 4;
    pointer.HotSpotX = shape.HotSpotX;
    pointer.HotSpotY = shape.HotSpotY;
    pointer.Format = shape.Type == TDBUS_POINTER_MONOCHROME || shape.Type == TDBUS_POINTER_COLOR
                         ? kPointerConvertedFormat
                         : shape.Type;
    if (pointer.Visible) {
      pointer.X = shape.X;
      pointer.Y = shape.Y;
    }
  } else {
    Hide(pointer);
  }
  KeReleaseSpinLock(&slot.RingLock, irql);
  if (old != nullptr) ExFreePoolWithTag(old, kPointerTag);
  return converted;
}

bool Show(DISPLAY_SLOT& slot, const TDBUS_POINTER_SHAPE& shape) {
  KIRQL irql;
  KeAcquireSpinLock(&slot.RingLock, &irql);
  DISPLAY_POINTER& pointer = *slot.Cursor;
  bool shown = pointer.Image != nullptr;
  if (shown) {
    pointer.X = shape.X;
    pointer.Y = shape.Y;
    pointer.Visible = TRUE;
  }
  KeReleaseSpinLock(&slot.RingLock, irql);
  return shown;
}

VOID HideNow(DISPLAY_SLOT& slot) {
  KIRQL irql;
  KeAcquireSpinLock(&slot.RingLock, &irql);
  Hide(*slot.Cursor);
  KeReleaseSpinLock(&slot.RingLock, irql);
}

}  // namespace

BOOLEAN ApplyPointerShape(struct _DISPLAY_SLOT* slot, const TDBUS_POINTER_SHAPE& shape) {
  if (slot->Cursor == nullptr) return FALSE;
  bool done = true;
  if ((shape.Flags & TDBUS_POINTER_NEW_SHAPE) != 0) done = SetNewShape(*slot, shape);
  if (done && (shape.Flags & TDBUS_POINTER_SHOW) != 0) done = Show(*slot, shape);
  if (done && (shape.Flags & TDBUS_POINTER_HIDE) != 0) HideNow(*slot);
  SignalFrameSender(slot->DeviceExtension);
  return done;
}
