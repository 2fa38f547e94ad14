#include "first_read_workaround.h"

#include "chip_registers.h"

namespace {

constexpr ULONG kEndpointConfigs[] = {0x320, 0x340, 0x360, 0x380};
constexpr ULONG kArmedDedicatedConfigs[] = {0x210, 0x230, 0x240, 0x250};
constexpr ULONG kSelectors = 22;
constexpr ULONG kStateShift = 28;

bool HeldSelector(ULONG s) { return (s >= 2 && s <= 9) || (s >= 14 && s <= 17) || s == 19 || s == 21; }

VOID SelectProtocolEndpoint(PUDEV_LIBRARY lib, ULONG selector) {
  WRITE_REGISTER_UCHAR(lib->Registers + UDEV_REG_PROTOCOL_EP_CONTROL, static_cast<UCHAR>(selector));
}

VOID WriteState(PUDEV_LIBRARY lib, ULONG state) {
  ULONG scratch = ReadIndexedRegister(lib, UDEV_INDEX_SCRATCH);
  WriteIndexedRegister(lib, UDEV_INDEX_SCRATCH, (scratch & ~(0xFu << kStateShift)) | (state << kStateShift));
}

// At SuperSpeed the link must have reached its working states before the endpoints are let go.
ULONG SuperSpeedOutcome(PUDEV_LIBRARY lib) {
  for (int poll = 0; poll < 200; ++poll) {
    ULONG linkState = (ReadChip(lib, UDEV_REG_LINK_STATE) >> 16) & 0xFF;
    if (linkState >= 0x11 && linkState <= 0x16) return UDEV_WORKAROUND_SEEN_SUPER_SPEED;
    KeStallExecutionProcessor(10);
  }
  return UDEV_WORKAROUND_IDLE;
}

VOID ReleaseEndpoints(PUDEV_LIBRARY lib) {
  for (ULONG reg : kEndpointConfigs) WriteChip(lib, reg, 0);
  for (ULONG reg = 0x200; reg <= 0x250; reg += 0x10) WriteChip(lib, reg, 0);
  for (ULONG s = 0; s < kSelectors; ++s) {
    SelectProtocolEndpoint(lib, s);
    if (!HeldSelector(s)) continue;
    ClearChipBits(lib, UDEV_REG_PROTOCOL_EP_SETTINGS, 1u << 6);
    SetChipBits(lib, UDEV_REG_PROTOCOL_EP_CONTROL, 1u << 16);
  }
}

}  // namespace

ULONG WorkaroundState(PUDEV_LIBRARY lib) { return ReadIndexedRegister(lib, UDEV_INDEX_SCRATCH) >> kStateShift; }

VOID ArmFirstControlReadWorkaround(PUDEV_LIBRARY lib) {
  if (WorkaroundState(lib) == UDEV_WORKAROUND_SEEN_SUPER_SPEED) return;
  ULONG hold = lib->LegacyMode ? 0x6680 : 0x6280;
  for (ULONG reg : kEndpointConfigs) WriteChip(lib, reg, hold);
  for (ULONG reg : kArmedDedicatedConfigs) WriteChip(lib, reg, 0x400);
  for (ULONG s = 0; s < kSelectors; ++s) {
    SelectProtocolEndpoint(lib, s);
    if (s == 1) SetChipBits(lib, UDEV_REG_PROTOCOL_EP_CONTROL, 1u << 20);
    if (!HeldSelector(s)) continue;
    SetChipBits(lib, UDEV_REG_PROTOCOL_EP_SETTINGS, 1u << 6);
    ClearChipBits(lib, UDEV_REG_PROTOCOL_EP_CONTROL, 1u << 16);
  }
  WriteState(lib, UDEV_WORKAROUND_WAITING);
}

VOID CompleteFirstControlReadWorkaround(PUDEV_LIBRARY lib, UCHAR bmRequestType) {
  if (!(bmRequestType & 0x80) || WorkaroundState(lib) != UDEV_WORKAROUND_WAITING) return;
  ULONG outcome = (ReadChip(lib, UDEV_REG_USB_STATUS) & UDEV_USB_STATUS_SUPER_SPEED) ? SuperSpeedOutcome(lib)
                                                                                     : UDEV_WORKAROUND_SEEN_HIGH_SPEED;
  ReleaseEndpoints(lib);
  WriteState(lib, outcome);
}
