#include "frame_sender.h"

#include "device_work.h"
#include "display_dirty_ring.h"
#include "display_pointer_shape.h"
#include "frame_pipe.h"
#include "frame_rectangles.h"
#include "frame_throughput.h"
#include "io_count.h"
#include "jpeg_encoder.h"
#include "kernel_mutex_lock.h"
#include "pixel_conversion.h"
#include "pointer_composition.h"
#include "tdgt_messages.h"

namespace {

constexpr LONGLONG kIdleWait = -10'000'000LL;  // 1 s, relative, in 100 ns units
constexpr ULONG kNoThroughputLimit = 0xFFFF;
constexpr ULONG kSuperSpeed = 2;
constexpr ULONG kPointerRegionMinimum = 32;
constexpr ULONG kStagingBytesPerPixel = 4;  // the widest a region is held in the staging buffers

enum SURFACE_FORMAT : ULONG { Format16 = 2, Format32 = 4 };

// What the thread reads of a slot's mode under ModeLock for one pass.
struct SLOT_MODE {
  ULONG Width;
  ULONG Height;
  ULONG Bpp;
  ULONG Pitch;
  ULONG FormatCode;
  ULONG Rotation;
  ULONG ModePitch;
  ULONG FrameWidth;
  LONG DisplayId;
  PUCHAR Surface;
};

SLOT_MODE ReadMode(PDISPLAY_SLOT slot) {
  KIRQL irql;
  KeAcquireSpinLock(&slot->ModeLock, &irql);
  SLOT_MODE mode{slot->Width,    slot->Height,     slot->Bpp,        slot->Pitch,
                 slot->FormatCode, slot->Rotation, slot->ModePitch, slot->FrameWidth,
                 slot->DisplayId,  static_cast<PUCHAR>(slot->Surface)};
  KeReleaseSpinLock(&slot->ModeLock, irql);
  return mode;
}

// The pointer as the thread draws it: a snapshot, and where to draw it.
struct POINTER_STATE {
  DISPLAY_POINTER_SNAPSHOT Snapshot;
  LONG X;  // kNoPointerPosition: not drawn
  LONG Y;
};

bool PositionValid(ULONG x, ULONG y) { return x != kNoPointerPosition && y != kNoPointerPosition; }

POINTER_IMAGE ImageOf(const DISPLAY_POINTER_SNAPSHOT& snapshot) {
  return {snapshot.HasImage ? snapshot.Pixels : nullptr, snapshot.Width, snapshot.Height, snapshot.Pitch,
          snapshot.Format};
}

// ---- sending ----

BOOLEAN SendHeader(PDEVICE_EXTENSION extension, const UCHAR* block) {
  auto* header = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kTdgtUnit, kBusTag));
  if (header == nullptr) return FALSE;
  RtlCopyMemory(header, block, kTdgtUnit);
  const NTSTATUS status = SendOnFramePipe(extension, header, kTdgtUnit);
  ExFreePoolWithTag(header, kBusTag);
  return NT_SUCCESS(status);
}

BOOLEAN SendFrameUpdate(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region, PUCHAR data,
                        ULONG length, UCHAR code) {
  const ULONG width = static_cast<ULONG>(region.Right - region.Left);
  const ULONG height = static_cast<ULONG>(region.Bottom - region.Top);
  if (length == 0 || width == 0 || height == 0) return FALSE;
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  if (KeGetCurrentIrql() > PASSIVE_LEVEL || !CanAcceptIoRequests(extension)) return FALSE;
  UCHAR header[kTdgtUnit];
  BuildFrameUpdateHeader(header, mode.DisplayId,
                         TDGT_REGION{static_cast<ULONG>(region.Left), static_cast<ULONG>(region.Top), width, height,
                                     length, code, mode.FrameWidth, mode.Bpp});
  BOOLEAN sent = SendHeader(extension, header);
  if (sent) {
    ZeroTdgtPadding(data, length);
    sent = NT_SUCCESS(SendOnFramePipe(extension, data, TdgtPaddedLength(length)));
  }
  IoDecrement(extension);
  return sent;
}

VOID SendModeSetNow(PDISPLAY_SLOT slot) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  if (!CanAcceptIoRequests(extension)) return;
  const SLOT_MODE mode = ReadMode(slot);
  UCHAR header[kTdgtUnit];
  BuildModeSetHeader(header, mode.DisplayId,
                     TDGT_MODE{mode.Width, mode.Height, mode.Bpp, mode.ModePitch, mode.Rotation});
  SendHeader(extension, header);
  IoDecrement(extension);
}


VOID SendPower(PDISPLAY_SLOT slot, bool on) {
  UCHAR header[kTdgtUnit];
  BuildPowerHeader(header, slot->DisplayId, on);
  SendHeader(slot->DeviceExtension, header);
}

// ---- throughput ----

VOID UpdateThroughput(PDEVICE_EXTENSION extension, ULONGLONG start, ULONG bytes) {
  extension->ThroughputState = ThroughputStateAfter(start, KeQueryInterruptTime(), bytes, extension->ThroughPut);
}

bool MeasuresThroughput(PDEVICE_EXTENSION extension) {
  return extension->ThroughPut < kNoThroughputLimit && extension->UsbSpeed == kSuperSpeed;
}

// ---- regions ----

VOID NotifyClient(PDISPLAY_SLOT slot, ULONG code) {
  PTDBUS_DISPLAY_CALLBACK callback = slot->Secondary ? slot->SecondaryCallback : slot->PrimaryCallback;
  PVOID context = slot->Secondary ? slot->SecondaryContext : slot->PrimaryContext;
  // A client that withdrew leaves its callback behind without a context: it is not called.
  if (callback != nullptr && context != nullptr) callback(context, code, nullptr);
}

bool PointerOverlaps(const POINTER_STATE* pointer) {
  return pointer != nullptr && pointer->Snapshot.HasImage && PositionValid(pointer->X, pointer->Y);
}

// The first pixel of `region` in the slot's surface.
PUCHAR SurfaceAt(const SLOT_MODE& mode, const FRAME_RECT& region, ULONG bytesPerPixel) {
  return mode.Surface + static_cast<SIZE_T>(mode.Pitch) * region.Top + static_cast<SIZE_T>(bytesPerPixel) * region.Left;
}

PUCHAR Staging(PDEVICE_EXTENSION extension, int index) {
  return static_cast<PUCHAR>(extension->FrameBuffer[index].Buffer);
}

// The 32-bit rows of `region` into the first staging buffer, read while the surface is locked,
// with the pointer drawn in.
VOID CopyRegion32WithPointer(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region,
                             const POINTER_STATE* pointer) {
  PUCHAR copy = Staging(slot->DeviceExtension, 0);
  NotifyClient(slot, TDBUS_NOTIFY_LOCK_SURFACE);
  CopyRegionRows(SurfaceAt(mode, region, 4), mode.Pitch, static_cast<ULONG>(region.Right - region.Left),
                 static_cast<ULONG>(region.Bottom - region.Top), 4, copy);
  NotifyClient(slot, TDBUS_NOTIFY_UNLOCK_SURFACE);
  if (PointerOverlaps(pointer)) ComposePointer(copy, region, 4, ImageOf(pointer->Snapshot), pointer->X, pointer->Y, false);
}

// A 32-bit region as baseline JPEG into the second staging buffer, encoded from the 32-bit pixels
// themselves: straight from the surface while it is locked, or from a copy with the pointer drawn
// in. Its size, or 0 when the encoder refused it.
ULONG EncodeRegion32(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region, const POINTER_STATE* pointer) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  const ULONG w = static_cast<ULONG>(region.Right - region.Left);
  const ULONG h = static_cast<ULONG>(region.Bottom - region.Top);
  const PUCHAR surface = SurfaceAt(mode, region, 4);
  JPEG_ENCODE_PARAMETERS jpeg{w, h, 4, surface, mode.Pitch, extension->Quality, extension->Sampling,
                              Staging(extension, 1), kFrameBufferSize, 0};
  if (PointerOverlaps(pointer)) {
    CopyRegion32WithPointer(slot, mode, region, pointer);
    jpeg.Source = Staging(extension, 0);
    jpeg.Stride = w * 4;
    return JpegEncodeRegion(&jpeg) == JPEG_OK ? jpeg.Size : 0;
  }
  NotifyClient(slot, TDBUS_NOTIFY_LOCK_SURFACE);
  const int result = JpegEncodeRegion(&jpeg);
  NotifyClient(slot, TDBUS_NOTIFY_UNLOCK_SURFACE);
  return result == JPEG_OK ? jpeg.Size : 0;
}

// One piece of a 32-bit region, unrotated: JPEG when allowed, else (or when the encoder refuses
// it) 24-bit rows with the pointer drawn in.
BOOLEAN SendRegion32(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region,
                     const POINTER_STATE* pointer, bool jpegAllowed) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  const ULONG w = static_cast<ULONG>(region.Right - region.Left);
  const ULONG h = static_cast<ULONG>(region.Bottom - region.Top);
  PUCHAR data = Staging(extension, 1);
  ULONG length = 0;
  UCHAR code = TDGT_PIXEL_JPEG;
  if (jpegAllowed && extension->EnableJpeg && extension->ThroughputState == 0)
    length = EncodeRegion32(slot, mode, region, pointer);
  if (length == 0) {
    data = Staging(extension, 0);
    NotifyClient(slot, TDBUS_NOTIFY_LOCK_SURFACE);
    Convert32To24(SurfaceAt(mode, region, 4), mode.Pitch, w, h, data);
    NotifyClient(slot, TDBUS_NOTIFY_UNLOCK_SURFACE);
    if (PointerOverlaps(pointer)) ComposePointer(data, region, 3, ImageOf(pointer->Snapshot), pointer->X, pointer->Y, false);
    length = w * h * 3;
    code = TDGT_PIXEL_RGB24;
  }
  const bool measure = MeasuresThroughput(extension);
  const ULONGLONG start = measure ? KeQueryInterruptTime() : 0;
  SendFrameUpdate(slot, mode, region, data, length, code);
  if (measure) UpdateThroughput(extension, start, length);
  return !extension->DeviceGone;
}

// One piece of a 32-bit region of a rotated display: rotated, then 24-bit rows, never JPEG.
BOOLEAN SendRotatedRegion32(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region,
                            const POINTER_STATE* pointer) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  const ULONG w = static_cast<ULONG>(region.Right - region.Left);
  const ULONG h = static_cast<ULONG>(region.Bottom - region.Top);
  CopyRegion32WithPointer(slot, mode, region, pointer);
  FRAME_RECT rotated;
  RotatedRect(region, mode.Width, mode.Height, mode.Rotation, &rotated);
  RotateRegion(Staging(extension, 0), w, h, 4, mode.Rotation, Staging(extension, 1));
  const ULONG rw = static_cast<ULONG>(rotated.Right - rotated.Left);
  const ULONG rh = static_cast<ULONG>(rotated.Bottom - rotated.Top);
  Convert32To24(Staging(extension, 1), rw * 4, rw, rh, Staging(extension, 0));
  SendFrameUpdate(slot, mode, rotated, Staging(extension, 0), rw * rh * 3, TDGT_PIXEL_RGB24);
  return !extension->DeviceGone;
}

// One piece of a 16-bit region: the pointer blended in through 32 bits, rotated when the display
// is, sent as 5-6-5.
BOOLEAN SendRegion16(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region,
                     const POINTER_STATE* pointer) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  const ULONG w = static_cast<ULONG>(region.Right - region.Left);
  const ULONG h = static_cast<ULONG>(region.Bottom - region.Top);
  const PUCHAR source = SurfaceAt(mode, region, 2);
  int current = 0;
  if (PointerOverlaps(pointer) && pointer->Snapshot.Format == kPointerAlphaFormat) {
    auto* wide = reinterpret_cast<ULONG*>(Staging(extension, 0));
    Expand565Region(source, mode.Pitch, w, h, wide);
    ComposePointer(Staging(extension, 0), region, 4, ImageOf(pointer->Snapshot), pointer->X, pointer->Y, true);
    Pack565Region(wide, w, h, reinterpret_cast<USHORT*>(Staging(extension, 1)));
    current = 1;
  } else {
    CopyRegionRows(source, mode.Pitch, w, h, 2, Staging(extension, 0));
  }
  FRAME_RECT sent = region;
  if (mode.Rotation != 0) {
    RotatedRect(region, mode.Width, mode.Height, mode.Rotation, &sent);
    RotateRegion(Staging(extension, current), w, h, 2, mode.Rotation, Staging(extension, 1 - current));
    current = 1 - current;
  }
  SendFrameUpdate(slot, mode, sent, Staging(extension, current), w * h * 2, TDGT_PIXEL_RGB565);
  return !extension->DeviceGone;
}

// Sends `region` (inside the mode) of the slot's surface, in pieces that fit the staging
// buffers. FALSE when the device is gone.
BOOLEAN ConvertRegion(PDISPLAY_SLOT slot, const SLOT_MODE& mode, const FRAME_RECT& region,
                      const POINTER_STATE* pointer, bool jpegAllowed) {
  if (mode.Surface == nullptr || mode.Rotation > kMaxRotation) return TRUE;
  if (mode.FormatCode != Format32 && mode.FormatCode != Format16) return TRUE;
  BOOLEAN alive = TRUE;
  ForEachRegionPiece(region, kStagingBytesPerPixel, kFrameBufferSize, [&](const FRAME_RECT& piece) {
    if (mode.FormatCode == Format16)
      alive = SendRegion16(slot, mode, piece, pointer);
    else if (mode.Rotation != 0)
      alive = SendRotatedRegion32(slot, mode, piece, pointer);
    else
      alive = SendRegion32(slot, mode, piece, pointer, jpegAllowed);
    return alive != FALSE;
  });
  return alive;
}

// The region under the pointer at (x, y), at least 32 x 32 where the display allows it; with the
// pointer drawn in, or without it to erase it.
VOID DrawPointer(PDISPLAY_SLOT slot, const SLOT_MODE& mode, POINTER_STATE* pointer, ULONG x, ULONG y, bool draw) {
  const ULONG width = pointer->Snapshot.Width;
  const ULONG height = pointer->Snapshot.Height;
  FRAME_RECT region{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width),
                    static_cast<LONG>(y + height)};
  if (!ClipRectToMode(&region, mode.Width, mode.Height)) return;
  if (region.Right - region.Left < static_cast<LONG>(kPointerRegionMinimum))
    region.Left = region.Right > static_cast<LONG>(kPointerRegionMinimum) ? region.Right - kPointerRegionMinimum : 0;
  if (region.Bottom - region.Top < static_cast<LONG>(kPointerRegionMinimum))
    region.Top = region.Bottom > static_cast<LONG>(kPointerRegionMinimum) ? region.Bottom - kPointerRegionMinimum : 0;
  pointer->X = static_cast<LONG>(x);
  pointer->Y = static_cast<LONG>(y);
  ConvertRegion(slot, mode, region, draw ? pointer : nullptr, false);
}

// ---- the thread ----

bool SlotServed(PDISPLAY_SLOT slot) {
  if (!slot->OutputStarted) return false;
  return slot->Association == nullptr || slot->Association->AssociatedNumber != kNoDisplay;
}

// Step 5 of a slot's pass: the pointer moved, appeared or went.
VOID MovePointer(PDISPLAY_SLOT slot, const SLOT_MODE& mode, POINTER_STATE* pointer) {
  const DISPLAY_POINTER_SNAPSHOT& shape = pointer->Snapshot;
  if (shape.Visible && PositionValid(shape.X, shape.Y)) {
    if (!slot->CursorShown || shape.X != slot->LastCursorX || shape.Y != slot->LastCursorY) {
      if (slot->CursorShown && PositionValid(slot->LastCursorX, slot->LastCursorY))
        DrawPointer(slot, mode, pointer, slot->LastCursorX, slot->LastCursorY, false);
      slot->LastCursorX = shape.X;
      slot->LastCursorY = shape.Y;
      DrawPointer(slot, mode, pointer, shape.X, shape.Y, true);
    }
    slot->CursorShown = TRUE;
  } else if (!shape.Visible && slot->CursorShown) {
    if (PositionValid(slot->LastCursorX, slot->LastCursorY))
      DrawPointer(slot, mode, pointer, slot->LastCursorX, slot->LastCursorY, false);
    slot->CursorShown = FALSE;
    slot->LastCursorX = slot->LastCursorY = kNoPointerPosition;
  }
  pointer->X = static_cast<LONG>(slot->LastCursorX);
  pointer->Y = static_cast<LONG>(slot->LastCursorY);
}

struct THREAD_STATE {
  PDEVICE_EXTENSION Extension;
  POINTER_STATE* Pointer;
  bool FullResendDone;
};

// One slot's turn in a pass; false when it had nothing to send.
bool ServeSlot(THREAD_STATE* state, PDISPLAY_SLOT slot) {
  KIRQL irql;
  KeAcquireSpinLock(&slot->ModeLock, &irql);
  const bool modeChanged = slot->ModeChanged;
  slot->ModeChanged = FALSE;
  KeReleaseSpinLock(&slot->ModeLock, irql);
  if (modeChanged) {
    SendModeSetNow(slot);
    return true;
  }

  KeAcquireSpinLock(&slot->ModeLock, &irql);
  const bool powerChanged = slot->PowerChanged;
  slot->PowerChanged = FALSE;
  const bool powered = slot->DisplayPower;
  KeReleaseSpinLock(&slot->ModeLock, irql);
  TDBUS_DIRTY_RECT taken{};
  FRAME_RECT rect{};
  if (TakeDirtyRect(slot, &taken)) rect = {taken.Left, taken.Top, taken.Right, taken.Bottom};
  POINTER_STATE* pointer = state->Pointer;
  if (!SnapshotPointer(slot, &pointer->Snapshot)) pointer->Snapshot = DISPLAY_POINTER_SNAPSHOT{};
  const SLOT_MODE mode = ReadMode(slot);

  bool busy = false;
  if (powerChanged) {
    SendPower(slot, powered);
    if (powered) rect = {0, 0, static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
    busy = true;
  }
  if (!powered) return busy;

  MovePointer(slot, mode, pointer);
  if (IsNoRect(rect)) return busy;
  state->FullResendDone = false;
  if (WidenAndAlignRect(&rect, mode.Width, mode.Height)) ConvertRegion(slot, mode, rect, pointer, true);
  return true;
}

VOID ResendEverything(THREAD_STATE* state) {
  PDEVICE_EXTENSION extension = state->Extension;
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) {
    PDISPLAY_SLOT slot = &extension->DisplaySlots[i];
    KernelMutexLock surface(&extension->FrameSurfaceMutex);
    if (!SlotServed(slot) || !slot->DisplayPower) continue;
    const SLOT_MODE mode = ReadMode(slot);
    POINTER_STATE* pointer = state->Pointer;
    if (!SnapshotPointer(slot, &pointer->Snapshot)) pointer->Snapshot = DISPLAY_POINTER_SNAPSHOT{};
    pointer->X = static_cast<LONG>(slot->LastCursorX);
    pointer->Y = static_cast<LONG>(slot->LastCursorY);
    ConvertRegion(slot, mode, FRAME_RECT{0, 0, static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)},
                  pointer, false);
  }
  state->FullResendDone = true;
}

VOID ClearPowerChanged(PDEVICE_EXTENSION extension) {
  for (DISPLAY_SLOT& slot : extension->DisplaySlots) {
    KIRQL irql;
    KeAcquireSpinLock(&slot.ModeLock, &irql);
    slot.PowerChanged = FALSE;
    KeReleaseSpinLock(&slot.ModeLock, irql);
  }
}

VOID RunPasses(THREAD_STATE* state) {
  PDEVICE_EXTENSION extension = state->Extension;
  while (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&extension->FrameSenderRunning), 0, 0) != 0) {
    // Cleared before any ring is read: whatever is queued from here on keeps the event set, so
    // the wait below returns at once for it.
    KeClearEvent(&extension->FrameEvent);
    bool idle = true;
    for (ULONG i = 0; i < kDisplaySlotCount; ++i) {
      PDISPLAY_SLOT slot = &extension->DisplaySlots[i];
      KernelMutexLock surface(&extension->FrameSurfaceMutex);
      if (SlotServed(slot) && ServeSlot(state, slot)) idle = false;
    }
    if (!idle) continue;
    LARGE_INTEGER wait;
    wait.QuadPart = kIdleWait;
    const NTSTATUS waited = KeWaitForSingleObject(&extension->FrameEvent, Executive, KernelMode, FALSE, &wait);
    if (waited == STATUS_TIMEOUT && !state->FullResendDone) ResendEverything(state);
  }
}

// The passes until the sender is stopped, with the thread's pointer state.
VOID ServeUntilStopped(PDEVICE_EXTENSION extension) {
  auto* pointer = static_cast<POINTER_STATE*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(POINTER_STATE), kBusTag));
  if (pointer == nullptr) return;
  RtlZeroMemory(pointer, sizeof *pointer);
  THREAD_STATE state{extension, pointer, false};
  RunPasses(&state);
  ExFreePoolWithTag(pointer, kBusTag);
}

VOID NTAPI FrameSenderThread(PVOID context) {
  auto* extension = static_cast<PDEVICE_EXTENSION>(context);
  ClearPowerChanged(extension);
  const BOOLEAN working = CanAcceptIoRequests(extension);
  if (working) ServeUntilStopped(extension);
  // Stopped, or ending by itself (the device left Working as it started, no memory): either way
  // the flag goes back, so that the next start makes a new thread.
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&extension->FrameSenderRunning), 0);
  if (working) {
    ClearDirtyRects(extension, nullptr);
    IoDecrement(extension);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

// A thread that ended by itself (the device left Working as it started, or no memory) is still
// referenced: wait for its end and let it go. Under FrameSenderMutex.
VOID ReleaseEndedThread(PDEVICE_EXTENSION extension) {
  if (extension->FrameSenderThread == nullptr) return;
  KeWaitForSingleObject(extension->FrameSenderThread, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(extension->FrameSenderThread);
  extension->FrameSenderThread = nullptr;
}

BOOLEAN StartThread(PDEVICE_EXTENSION extension) {
  ReleaseEndedThread(extension);
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&extension->FrameSenderRunning), 1);
  HANDLE handle = nullptr;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  NTSTATUS status =
      PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr, FrameSenderThread, extension);
  if (NT_SUCCESS(status)) {
    status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode,
                                       &extension->FrameSenderThread, nullptr);
    ZwClose(handle);
  }
  if (NT_SUCCESS(status)) return TRUE;
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&extension->FrameSenderRunning), 0);
  return FALSE;
}

VOID EndThread(PDEVICE_EXTENSION extension) {
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&extension->FrameSenderRunning), 0);
  KeSetEvent(&extension->FrameEvent, IO_NO_INCREMENT, FALSE);
  ReleaseEndedThread(extension);
}

VOID QueueModeSetForThread(PDISPLAY_SLOT slot) {
  KIRQL irql;
  KeAcquireSpinLock(&slot->ModeLock, &irql);
  slot->ModeChanged = TRUE;
  KeReleaseSpinLock(&slot->ModeLock, irql);
  KeSetEvent(&slot->DeviceExtension->FrameEvent, IO_NO_INCREMENT, FALSE);
}

VOID AnnounceModeSetWork(PDEVICE_EXTENSION extension, ULONG_PTR slotNumber) {
  AnnounceModeSet(&extension->DisplaySlots[slotNumber]);
}

}  // namespace

VOID InitializeFrameSender(PDEVICE_EXTENSION extension) {
  KeInitializeEvent(&extension->FrameEvent, NotificationEvent, FALSE);
  KeInitializeMutex(&extension->FrameSenderMutex, 0);
  KeInitializeMutex(&extension->FrameSurfaceMutex, 0);
}

BOOLEAN StartFrameSender(PDISPLAY_SLOT slot, PVOID surface) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  if (!CanAcceptIoRequests(extension)) return FALSE;
  BOOLEAN started = TRUE;
  {
    KernelMutexLock control(&extension->FrameSenderMutex);
    bool counted = false;
    {
      KernelMutexLock surfaceLock(&extension->FrameSurfaceMutex);
      if (slot->OutputBarred) {
        IoDecrement(extension);
        return FALSE;
      }
      slot->Surface = surface;
      if (!slot->OutputStarted) {
        slot->OutputStarted = TRUE;
        ++extension->FrameSenderUsers;
        counted = true;
      }
    }
    if (!extension->FrameSenderRunning && !StartThread(extension)) {
      started = FALSE;
      if (counted) {
        KernelMutexLock surfaceLock(&extension->FrameSurfaceMutex);
        slot->OutputStarted = FALSE;
        --extension->FrameSenderUsers;
      }
    }
  }
  IoDecrement(extension);
  return started;
}

VOID BarFrameSender(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot) {
  KernelMutexLock surface(&extension->FrameSurfaceMutex);
  for (DISPLAY_SLOT& each : extension->DisplaySlots)
    if (slot == nullptr || &each == slot) each.OutputBarred = TRUE;
}

BOOLEAN StopFrameSender(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot) {
  KernelMutexLock control(&extension->FrameSenderMutex);
  bool wasUser = false;
  {
    KernelMutexLock surface(&extension->FrameSurfaceMutex);
    for (DISPLAY_SLOT& each : extension->DisplaySlots) {
      if (slot != nullptr && &each != slot) continue;
      if (each.OutputStarted) wasUser = true;
      each.OutputStarted = FALSE;
    }
    extension->FrameSenderUsers = 0;
    for (const DISPLAY_SLOT& each : extension->DisplaySlots)
      if (each.OutputStarted) ++extension->FrameSenderUsers;
  }
  if (extension->FrameSenderUsers == 0) EndThread(extension);
  return wasUser;
}

VOID AnnounceModeSet(PDISPLAY_SLOT slot) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  // A mode left pending by a thread that is just ending goes out first at its next start.
  if (extension->FrameSenderRunning) {
    QueueModeSetForThread(slot);
    return;
  }
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    QueueDeviceWork(extension, AnnounceModeSetWork, slot->SlotNumber);
    return;
  }
  // The thread is the only writer of the pipe while it runs: decide under the lock that starts it.
  KernelMutexLock control(&extension->FrameSenderMutex);
  if (extension->FrameSenderRunning)
    QueueModeSetForThread(slot);
  else
    SendModeSetNow(slot);
}
