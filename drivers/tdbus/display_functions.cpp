#include "display_functions.h"

#include "display_association.h"
#include "display_dirty_ring.h"
#include "display_output.h"
#include "io_count.h"
#include "kernel_mutex_lock.h"
#include "pixel_conversion.h"

namespace {

PDISPLAY_SLOT SlotOf(PVOID context) { return static_cast<PDISPLAY_SLOT>(context); }

// Runs `work` on the slot while the device is Working, holding an I/O count; FALSE otherwise.
template <typename Work>
BOOLEAN WithCount(PDISPLAY_SLOT slot, Work work) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  if (!CanAcceptIoRequests(extension)) return FALSE;
  BOOLEAN result = work(*slot);
  IoDecrement(extension);
  return result;
}

// The same for a function of table A (`kSecondary` false) or B, which serves only slots of its kind.
template <bool kSecondary, typename Work>
BOOLEAN Serve(PVOID context, Work work) {
  PDISPLAY_SLOT slot = SlotOf(context);
  if ((slot->Secondary != 0) != kSecondary) return FALSE;
  return WithCount(slot, work);
}

// ---- Mode ---------------------------------------------------------------------------------------

bool FormatCodeOf(ULONG bitsPerPixel, ULONG* code) {
  switch (bitsPerPixel) {
    case 8: *code = 0; return true;
    case 16: *code = 2; return true;
    case 24: *code = 3; return true;
    case 32: *code = 4; return true;
    default: return false;
  }
}

// A depth the frame sender knows, a rotation of 0 to 3 and a surface whose size in bytes fits in
// 32 bits (the peer gets byte offsets into it as u32); anything else changes nothing.
BOOLEAN SetSlotMode(DISPLAY_SLOT& slot, ULONG width, ULONG height, ULONG bitsPerPixel, ULONG pitch, ULONG rotation) {
  ULONG formatCode;
  if (rotation > kMaxRotation || !FormatCodeOf(bitsPerPixel, &formatCode)) return FALSE;
  ULONGLONG rowBytes = static_cast<ULONGLONG>(width) * (bitsPerPixel / 8);
  if (rowBytes * height > 0xFFFFFFFFull) return FALSE;
  KIRQL irql;
  KeAcquireSpinLock(&slot.ModeLock, &irql);
  slot.Rotation = rotation;
  slot.Width = slot.FrameWidth = width;
  slot.Height = slot.FrameHeight = height;
  slot.Bpp = slot.BitsPerPixel = bitsPerPixel;
  slot.Pitch = static_cast<ULONG>(rowBytes);
  slot.FormatCode = formatCode;
  slot.DisplayPower = TRUE;
  slot.FullRect[0] = slot.FullRect[1] = 0;
  slot.FullRect[2] = static_cast<LONG>(width);
  slot.FullRect[3] = static_cast<LONG>(height);
  slot.ModePitch = pitch;
  KeReleaseSpinLock(&slot.ModeLock, irql);
  AnnounceSlotMode(&slot);
  return TRUE;
}

template <bool kSecondary>
BOOLEAN NTAPI SetMode(PVOID context, const TDBUS_MODE* mode, ULONG rotation) {
  if (mode == nullptr) return FALSE;
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) {
    return SetSlotMode(slot, mode->Width, mode->Height, mode->BitsPerPixel, mode->Pitch, rotation);
  });
}

template <bool kSecondary>
BOOLEAN NTAPI SetModeEx(PVOID context, const TDBUS_MODE_EX* mode, ULONG_PTR, const TDBUS_MODE_ROTATION* rotation) {
  if (mode == nullptr || rotation == nullptr) return FALSE;
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) {
    return SetSlotMode(slot, mode->Width, mode->Height, mode->BitsPerPixel, mode->Pitch, rotation->Rotation);
  });
}

// ---- Output -------------------------------------------------------------------------------------

// A second start of a running output changes nothing but the table it counts as started by.
template <bool kSecondary>
BOOLEAN NTAPI StartOutput(PVOID context, PVOID surface, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
  if (surface == nullptr) return FALSE;
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) -> BOOLEAN {
    slot.StartedByB = kSecondary ? 1 : 0;
    if (slot.OutputStarted) return FALSE;
    return StartSlotOutput(&slot, surface);
  });
}

template <bool kSecondary>
BOOLEAN NTAPI StopOutput(PVOID context) {
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) -> BOOLEAN {
    if (!slot.OutputStarted || slot.StartedByB != (kSecondary ? 1u : 0u)) return FALSE;
    StopSlotOutput(slot.DeviceExtension, &slot);
    return TRUE;
  });
}

// FALSE when nothing was queued: the sender does not run, or the rectangle is empty.
template <bool kSecondary>
BOOLEAN NTAPI AddDirtyRect(PVOID context, const TDBUS_DIRTY_RECT* rect) {
  if (rect == nullptr) return FALSE;
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) -> BOOLEAN {
    if (!FrameSenderRuns(slot.DeviceExtension) || !PushDirtyRect(&slot, *rect)) return FALSE;
    SignalFrameSender(slot.DeviceExtension);
    return TRUE;
  });
}

// Changes nothing while the frame sender does not run.
template <bool kSecondary>
BOOLEAN NTAPI SetPowerState(PVOID context, ULONG on) {
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) -> BOOLEAN {
    if (!FrameSenderRuns(slot.DeviceExtension)) return TRUE;
    KIRQL irql;
    KeAcquireSpinLock(&slot.ModeLock, &irql);
    slot.DisplayPower = static_cast<UCHAR>(on);
    slot.PowerChanged = TRUE;
    KeReleaseSpinLock(&slot.ModeLock, irql);
    SignalFrameSender(slot.DeviceExtension);
    return TRUE;
  });
}

template <bool kSecondary>
BOOLEAN NTAPI SetPointerShape(PVOID context, const TDBUS_POINTER_SHAPE* shape) {
  if (shape == nullptr) return FALSE;
  return Serve<kSecondary>(context, [&](DISPLAY_SLOT& slot) { return ApplyPointerShape(&slot, *shape); });
}

// ---- Client and properties ----------------------------------------------------------------------

// A callback registers the client (and wakes an association request waiting for one); a NULL
// callback unregisters it and answers FALSE.
template <bool kSecondary>
BOOLEAN NTAPI RegisterClient(PVOID context, PVOID clientContext, PTDBUS_DISPLAY_CALLBACK callback, ULONG_PTR) {
  return WithCount(SlotOf(context), [&](DISPLAY_SLOT& slot) -> BOOLEAN {
    PVOID volatile* storedContext = kSecondary ? &slot.SecondaryContext : &slot.PrimaryContext;
    PTDBUS_DISPLAY_CALLBACK& storedCallback = kSecondary ? slot.SecondaryCallback : slot.PrimaryCallback;
    if (callback == nullptr) {
      InterlockedExchangePointer(storedContext, nullptr);
      return FALSE;
    }
    // The callback first: a notification calls it only once the context is there too.
    storedCallback = callback;
    InterlockedExchangePointer(storedContext, clientContext);
    if (slot.Association != nullptr) AssociationClientRegistered(slot.Association);
    return TRUE;
  });
}

ULONG NTAPI IsSecondary(PVOID context) { return SlotOf(context)->Secondary; }

BOOLEAN NTAPI GetEdid(PVOID context, PUCHAR buffer) {
  if (buffer == nullptr) return FALSE;
  return WithCount(SlotOf(context), [&](DISPLAY_SLOT& slot) -> BOOLEAN {
    KernelMutexLock lock(&slot.DeviceExtension->SlotTableMutex);
    RtlCopyMemory(buffer, slot.Edid, TDBUS_EDID_BLOCK_SIZE);
    return TRUE;
  });
}

BOOLEAN CopyModes(DISPLAY_SLOT& slot, PULONG value, PVOID buffer) {
  KernelMutexLock lock(&slot.DeviceExtension->SlotTableMutex);
  *value = slot.ModeCount;
  if (buffer != nullptr && slot.ModeCount != 0)
    RtlCopyMemory(buffer, slot.Modes, static_cast<SIZE_T>(slot.ModeCount) * sizeof(DISPLAY_MODE_ENTRY));
  return TRUE;
}

// `value` holds the buffer's size and receives the EDID length.
BOOLEAN CopyEdid(DISPLAY_SLOT& slot, PULONG value, PVOID buffer) {
  if (buffer == nullptr) return FALSE;
  KernelMutexLock lock(&slot.DeviceExtension->SlotTableMutex);
  ULONG length = *value;
  if (length > slot.EdidLength) length = slot.EdidLength;
  if (length > kDisplayEdidSize) length = kDisplayEdidSize;
  RtlCopyMemory(buffer, slot.Edid, length);
  *value = slot.EdidLength;
  return TRUE;
}

BOOLEAN SetRotation(DISPLAY_SLOT& slot, ULONG rotation) {
  if (rotation > kMaxRotation) return FALSE;
  KIRQL irql;
  KeAcquireSpinLock(&slot.ModeLock, &irql);
  slot.Rotation = rotation;
  KeReleaseSpinLock(&slot.ModeLock, irql);
  return TRUE;
}

// The lowest of the known flags decides; flags naming none of them answer TRUE.
BOOLEAN AnswerProperty(DISPLAY_SLOT& slot, ULONG flags, PULONG value, PVOID buffer) {
  const ULONG known = TDBUS_PROPERTY_GET_ROTATION | TDBUS_PROPERTY_SET_ROTATION | TDBUS_PROPERTY_GET_SECONDARY |
                      TDBUS_PROPERTY_SET_SECONDARY | TDBUS_PROPERTY_GET_MODES | TDBUS_PROPERTY_GET_EDID;
  ULONG chosen = flags & known;
  chosen &= ~chosen + 1;  // the lowest bit set
  if (chosen == 0) return TRUE;
  if (value == nullptr) return FALSE;
  switch (chosen) {
    case TDBUS_PROPERTY_GET_ROTATION: *value = slot.Rotation; return TRUE;
    case TDBUS_PROPERTY_SET_ROTATION: return SetRotation(slot, *value);
    case TDBUS_PROPERTY_GET_SECONDARY: *value = slot.Secondary; return TRUE;
    case TDBUS_PROPERTY_SET_SECONDARY: slot.Secondary = *value; return TRUE;
    case TDBUS_PROPERTY_GET_MODES: return CopyModes(slot, value, buffer);
    default: return CopyEdid(slot, value, buffer);
  }
}

BOOLEAN NTAPI Property(PVOID context, ULONG flags, PULONG value, PVOID buffer) {
  return WithCount(SlotOf(context), [&](DISPLAY_SLOT& slot) { return AnswerProperty(slot, flags, value, buffer); });
}

// ---- Entries that answer at once ----------------------------------------------------------------

VOID NTAPI Ignore(PVOID) {}
VOID NTAPI Ignore1(PVOID, ULONG_PTR) {}
BOOLEAN NTAPI AnswerTrue(PVOID) { return TRUE; }
BOOLEAN NTAPI AnswerTrue2(PVOID, ULONG_PTR, ULONG_PTR) { return TRUE; }
BOOLEAN NTAPI AnswerFalse(PVOID) { return FALSE; }
BOOLEAN NTAPI AnswerFalse1(PVOID, ULONG_PTR) { return FALSE; }
BOOLEAN NTAPI AnswerFalse5(PVOID, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return FALSE; }

template <bool kSecondary>
TDBUS_DISPLAY_FUNCTIONS Table() {
  TDBUS_DISPLAY_FUNCTIONS table = {};
  table.SetMode = SetMode<kSecondary>;
  table.Ignore1 = Ignore1;
  table.Ignore2 = Ignore1;
  table.StartOutput = StartOutput<kSecondary>;
  table.StopOutput = StopOutput<kSecondary>;
  table.AddDirtyRect = AddDirtyRect<kSecondary>;
  table.RegisterClient = RegisterClient<kSecondary>;
  table.AnswerTrue7 = AnswerTrue;
  table.IsSecondary = IsSecondary;
  table.SetPowerState = SetPowerState<kSecondary>;
  table.GetEdid = GetEdid;
  table.AnswerFalse16 = AnswerFalse5;
  table.AnswerFalse17 = AnswerFalse1;
  table.SetPointerShape = SetPointerShape<kSecondary>;
  table.Property = Property;
  table.SetModeEx = SetModeEx<kSecondary>;
  if (kSecondary) {
    table.AnswerTrue9 = AnswerTrue2;
    table.AnswerFalse10 = AnswerFalse1;
    table.AnswerFalse11 = AnswerFalse;
    table.AnswerFalse13 = AnswerFalse1;
    table.Ignore14 = Ignore;
  }
  return table;
}

}  // namespace

VOID BuildDisplayInterface(PDISPLAY_SLOT slot, BOOLEAN secondaryTable, TDBUS_DISPLAY_INTERFACE* displayInterface) {
  RtlZeroMemory(displayInterface, sizeof *displayInterface);
  displayInterface->Context = slot;
  displayInterface->Version = TDBUS_DISPLAY_INTERFACE_VERSION;
  displayInterface->Size = sizeof(TDBUS_DISPLAY_FUNCTIONS);
  displayInterface->One = 1;
  displayInterface->Functions = secondaryTable ? Table<true>() : Table<false>();
}
