#include "debug_commands.h"

#include "chip_registers.h"

namespace {

// Commands are four characters, the first in the high byte.
constexpr ULONG kEndpointLayout = 0x00457023;   // "\0Ep#"
constexpr ULONG kInPiece = 0x41727469;          // "Arti"
constexpr ULONG kRevisionAB = 0x41757456;       // "AutV"
constexpr ULONG kInControl = 0x4449524F;        // "DIRO"
constexpr ULONG kOutControl = 0x444F524F;       // "DORO"
constexpr ULONG kInThreshold = 0x49544248;      // "ITBH"
constexpr ULONG kOutThreshold = 0x4F544248;     // "OTBH"
constexpr ULONG kRemoteWakeup = 0x52656D57;     // "RemW"
constexpr ULONG kWakeDisable = 0x57614469;      // "WaDi"
constexpr ULONG kWakeEnable = 0x5761456E;       // "WaEn"

int HexDigit(CHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Up to 8 hexadecimal digits, up to the first other character; no digit leaves *value as it is.
VOID ParseHexValue(PCSTR text, ULONG* value) {
  if (text == nullptr || HexDigit(text[0]) < 0) return;
  ULONG parsed = 0;
  for (int i = 0; i < 8 && HexDigit(text[i]) >= 0; ++i) parsed = parsed << 4 | static_cast<ULONG>(HexDigit(text[i]));
  *value = parsed;
}

}  // namespace

extern "C" {

NTSTATUS UDevDebug_ThisIsATest(PVOID LibraryExtension, ULONG Command, PVOID Argument, PVOID) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  auto text = static_cast<PCSTR>(Argument);
  switch (Command) {
    case kEndpointLayout:
      if (Argument != nullptr) *static_cast<PULONG>(Argument) = lib->LegacyMode ? 4 : 8;
      break;
    case kInPiece: ParseHexValue(text, &lib->DebugValues[UDEV_DEBUG_IN_PIECE]); break;
    case kRevisionAB: {
      ULONG value = lib->RevisionAB;
      ParseHexValue(text, &value);
      lib->RevisionAB = static_cast<UCHAR>(value);
      break;
    }
    case kInControl: ParseHexValue(text, &lib->DebugValues[UDEV_DEBUG_IN_CONTROL]); break;
    case kOutControl: ParseHexValue(text, &lib->DebugValues[UDEV_DEBUG_OUT_CONTROL]); break;
    case kInThreshold: ParseHexValue(text, &lib->DebugValues[UDEV_DEBUG_IN_THRESHOLD]); break;
    case kOutThreshold: ParseHexValue(text, &lib->DebugValues[UDEV_DEBUG_OUT_THRESHOLD]); break;
    case kRemoteWakeup:
      if (lib->Registers != nullptr) WriteChip(lib, UDEV_REG_USB_STATUS, 0x20);
      break;
    case kWakeDisable:
      if (lib->Registers != nullptr) ClearChipBits(lib, UDEV_REG_USB_CONTROL, UDEV_USB_CONTROL_REMOTE_WAKE);
      break;
    case kWakeEnable:
      if (lib->Registers != nullptr) SetChipBits(lib, UDEV_REG_USB_CONTROL, UDEV_USB_CONTROL_REMOTE_WAKE);
      break;
    default: break;  // "help" and anything else
  }
  return STATUS_SUCCESS;
}

VOID UDevDebug_History(PVOID, PVOID, PVOID, PVOID) {}

ULONG UDevDebug_PrintVolume(PVOID) { return 0; }

VOID UDevDebug_ShowAll(PVOID) {}

VOID UDevDebug_ShowHistory(PVOID) {}

}  // extern "C"
