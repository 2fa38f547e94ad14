#include "display_slots.h"

#include "channel_map.h"
#include "display_association.h"
#include "display_dirty_ring.h"
#include "display_output.h"
#include "kernel_mutex_lock.h"
#include "tdbus_ioctl.h"

namespace {

// The largest mode count whose list size in bytes fits in a ULONG.
constexpr ULONG kMaxModeCount = 0xFFFFFFFFu / sizeof(DISPLAY_MODE_ENTRY);

bool HoldsNumber(const DISPLAY_SLOT& slot) {
  return slot.Association != nullptr && slot.Association->AssociatedNumber != kNoDisplay;
}

bool InUse(const DISPLAY_SLOT& slot) {
  return !slot.Free || slot.DisplayId != kNoDisplay || HoldsNumber(slot) ||
         (slot.Association != nullptr && slot.Association->AssociationInterfaceName.Buffer != nullptr);
}

VOID FreeModeList(DISPLAY_SLOT& slot) {
  if (slot.Modes != nullptr) ExFreePoolWithTag(slot.Modes, kModeListTag);
  slot.Modes = nullptr;
  slot.ModeCapacity = 0;
  slot.ModeCount = 0;
}

VOID DisableAndFreeDisplayInterface(DISPLAY_SLOT& slot) {
  if (slot.DisplayInterfaceName.Buffer == nullptr) return;
  IoSetDeviceInterfaceState(&slot.DisplayInterfaceName, FALSE);
  RtlFreeUnicodeString(&slot.DisplayInterfaceName);
  slot.DisplayInterfaceName = UNICODE_STRING{};
}

VOID RegisterAndEnableDisplayInterface(PDEVICE_EXTENSION extension, DISPLAY_SLOT& slot) {
  WCHAR text[6];
  UNICODE_STRING reference;
  FormatSlotReference(slot.SlotNumber, text, &reference);
  if (!NT_SUCCESS(IoRegisterDeviceInterface(extension->PhysicalDeviceObject, &GUID_DEVINTERFACE_TDBUS_DISPLAY,
                                            &reference, &slot.DisplayInterfaceName))) {
    slot.DisplayInterfaceName = UNICODE_STRING{};
    return;
  }
  IoSetDeviceInterfaceState(&slot.DisplayInterfaceName, TRUE);
}

// A mode list with room for `count` entries, all zero; a failed allocation leaves none.
bool ReserveModes(DISPLAY_SLOT& slot, ULONG count) {
  if (slot.ModeCapacity < count) {
    FreeModeList(slot);
    slot.Modes = static_cast<PDISPLAY_MODE_ENTRY>(
        ExAllocatePoolWithTag(NonPagedPool, static_cast<SIZE_T>(count) * sizeof(DISPLAY_MODE_ENTRY), kModeListTag));
    if (slot.Modes == nullptr) return false;
    slot.ModeCapacity = count;
  }
  if (slot.Modes != nullptr) RtlZeroMemory(slot.Modes, static_cast<SIZE_T>(slot.ModeCapacity) * sizeof(DISPLAY_MODE_ENTRY));
  slot.ModeCount = count;
  return true;
}

VOID FillSlot(DISPLAY_SLOT& slot, const TD_DISPLAY_DESCRIPTOR& header, const UCHAR* body) {
  slot.DisplayId = static_cast<LONG>(header.DisplayId);
  slot.LastCursorX = slot.LastCursorY = kNoPointerPosition;
  slot.Free = FALSE;
  slot.CursorShown = FALSE;
  for (ULONG i = 0; i < header.ModeCount; ++i) {
    TDBUS_DISPLAY_MODE mode;
    RtlCopyMemory(&mode, body + i * sizeof mode, sizeof mode);
    DISPLAY_MODE_ENTRY& entry = slot.Modes[i];
    entry.Index = i;
    entry.Width = mode.Width;
    entry.Height = mode.Height;
    entry.BitsPerPixel = mode.BitsPerPixel;
    entry.Frequency = mode.Frequency;
    entry.One = 1;
    entry.Valid = 1;
  }
  // The slot keeps at most kDisplayEdidSize bytes and says how many it holds.
  ULONG edid = header.EdidLength < kDisplayEdidSize ? header.EdidLength : kDisplayEdidSize;
  RtlZeroMemory(slot.Edid, sizeof slot.Edid);
  if (edid != 0) RtlCopyMemory(slot.Edid, body + static_cast<SIZE_T>(header.ModeCount) * sizeof(TDBUS_DISPLAY_MODE), edid);
  slot.EdidLength = edid;
}

// Clears the slot's association, tells its clients, and leaves it empty.
VOID EmptySlot(PDEVICE_EXTENSION extension, DISPLAY_SLOT& slot) {
  if (slot.Association != nullptr) AssociateDisplay(slot.Association, TDBUS_NO_DISPLAY_NUMBER, 0, nullptr);
  NotifyDisplayClients(extension, &slot, TDBUS_NOTIFY_DISPLAY_GONE, nullptr);
  slot.PrimaryContext = nullptr;
  slot.SecondaryContext = nullptr;
  DisableAndFreeDisplayInterface(slot);
  slot.DisplayId = kNoDisplay;
  slot.Free = TRUE;
}

PDISPLAY_SLOT SlotHolding(PDEVICE_EXTENSION extension, ULONG displayId) {
  if (static_cast<LONG>(displayId) == kNoDisplay) return nullptr;
  for (DISPLAY_SLOT& slot : extension->DisplaySlots)
    if (slot.DisplayId == static_cast<LONG>(displayId)) return &slot;
  return nullptr;
}

// Each client's context is read once: a client that unregisters meanwhile is called with the
// context it had, never with none.
VOID NotifyClient(PVOID volatile* storedContext, PTDBUS_DISPLAY_CALLBACK callback, ULONG code, PVOID argument) {
  PVOID context = InterlockedCompareExchangePointer(storedContext, nullptr, nullptr);
  if (callback != nullptr && context != nullptr) callback(context, code, argument);
}

VOID NotifySlot(DISPLAY_SLOT& slot, ULONG code, PVOID argument) {
  NotifyClient(&slot.PrimaryContext, slot.PrimaryCallback, code, argument);
  NotifyClient(&slot.SecondaryContext, slot.SecondaryCallback, code, argument);
}

}  // namespace

VOID PrepareDisplaySlots(PDEVICE_EXTENSION extension) {
  for (ULONG i = 0; i < kDisplaySlotCount; ++i) {
    DISPLAY_SLOT& slot = extension->DisplaySlots[i];
    slot.DisplayId = kNoDisplay;
    slot.SlotNumber = i;
    slot.Free = TRUE;
    slot.DeviceExtension = extension;
    if (slot.Association == nullptr) slot.Association = CreateAssociation(extension, i);
    KeInitializeSpinLock(&slot.ModeLock);
    KeInitializeSpinLock(&slot.RingLock);
    if (slot.Cursor == nullptr) slot.Cursor = CreatePointer(extension);
  }
}

VOID ReleaseDisplaySlots(PDEVICE_EXTENSION extension) {
  ClearDirtyRects(extension, nullptr);
  KernelMutexLock lock(&extension->SlotTableMutex);
  for (DISPLAY_SLOT& slot : extension->DisplaySlots) {
    FreeModeList(slot);
    FreeAssociation(slot.Association);
    slot.Association = nullptr;
    FreePointer(slot.Cursor);
    slot.Cursor = nullptr;
    DisableAndFreeDisplayInterface(slot);
    slot.DisplayId = kNoDisplay;
    slot.Free = TRUE;
  }
}

NTSTATUS AttachDisplay(PDEVICE_EXTENSION extension, const VOID* descriptor, ULONG length) {
  TD_DISPLAY_DESCRIPTOR header;
  if (descriptor == nullptr || length < sizeof header) return STATUS_BUFFER_TOO_SMALL;
  RtlCopyMemory(&header, descriptor, sizeof header);
  if (header.ModeCount > kMaxModeCount || header.DisplayId >= kDisplayIdLimit) return STATUS_UNSUCCESSFUL;
  ULONGLONG needed = sizeof header + static_cast<ULONGLONG>(header.ModeCount) * sizeof(TDBUS_DISPLAY_MODE) +
                     header.EdidLength;
  if (needed > length) return STATUS_BUFFER_TOO_SMALL;
  KernelMutexLock lock(&extension->SlotTableMutex);
  if (SlotHolding(extension, header.DisplayId) != nullptr) return STATUS_SUCCESS;
  for (DISPLAY_SLOT& slot : extension->DisplaySlots) {
    if (slot.Association == nullptr || HoldsNumber(slot) || !slot.Free) continue;
    if (!ReserveModes(slot, header.ModeCount)) return STATUS_UNSUCCESSFUL;
    FillSlot(slot, header, static_cast<const UCHAR*>(descriptor) + sizeof header);
    AllowSlotOutput(&slot);
    RegisterAndEnableDisplayInterface(extension, slot);
    return STATUS_SUCCESS;
  }
  return STATUS_UNSUCCESSFUL;
}

VOID DetachDisplay(PDEVICE_EXTENSION extension, ULONG displayId) {
  if (displayId >= TDBUS_DETACH_ALL) {
    DetachAllDisplays(extension);
    return;
  }
  // The output stops without the table's mutex: the frame sender may wait in a client's callback
  // that reads the slot's properties under it.
  PDISPLAY_SLOT slot;
  {
    KernelMutexLock lock(&extension->SlotTableMutex);
    slot = SlotHolding(extension, displayId);
  }
  if (slot == nullptr) return;
  EndSlotOutput(extension, slot);
  KernelMutexLock lock(&extension->SlotTableMutex);
  // Detached meanwhile, the slot may hold another display now.
  if (slot->DisplayId == static_cast<LONG>(displayId)) EmptySlot(extension, *slot);
}

VOID DetachAllDisplays(PDEVICE_EXTENSION extension) {
  EndSlotOutput(extension, nullptr);
  KernelMutexLock lock(&extension->SlotTableMutex);
  for (DISPLAY_SLOT& slot : extension->DisplaySlots)
    if (InUse(slot)) EmptySlot(extension, slot);
}

ULONG GetDisplayNumber(PDEVICE_EXTENSION extension, ULONG displayId) {
  KernelMutexLock lock(&extension->SlotTableMutex);
  PDISPLAY_SLOT slot = SlotHolding(extension, displayId);
  if (slot == nullptr || slot->Association == nullptr) return TDBUS_NO_DISPLAY_NUMBER;
  return static_cast<ULONG>(slot->Association->AssociatedNumber);
}

PDISPLAY_SLOT DisplaySlotOfChannel(PDEVICE_EXTENSION extension, ULONG channel) {
  if (channel < kDisplayChannelBase || channel >= kDisplayChannelBase + kDisplaySlotCount) return nullptr;
  return &extension->DisplaySlots[channel - kDisplayChannelBase];
}

VOID NotifyDisplayClients(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot, ULONG code, PVOID argument) {
  if (slot != nullptr) {
    NotifySlot(*slot, code, argument);
    return;
  }
  for (DISPLAY_SLOT& each : extension->DisplaySlots) NotifySlot(each, code, argument);
}
