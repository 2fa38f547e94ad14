#include "hid_keyboard_driver.h"

#include <algorithm>
#include <memory>

#include "../hidinput/hid_collection_port.h"
#include "../inputclass/input_class_drivers.h"
#include "../inputclass/port_request_buffers.h"

namespace platform::classdrv {
namespace {

// Scan code set 1 of the Keyboard page's usages 0x04-0x65; 0xE0xx is an E0 key, 0 none.
constexpr USHORT kScanCodes[] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19,    // a-p
    0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,                                        // q-z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                                        // 1-0
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34,    // Enter-.
    0x35, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,                // / Caps F1-F12
    0xE037, 0x46, 0 /* Pause */, 0xE052, 0xE047, 0xE049, 0xE053, 0xE04F, 0xE051,                       // PrtSc-PgDn
    0xE04D, 0xE04B, 0xE050, 0xE048,                                                                    // arrows
    0x45, 0xE035, 0x37, 0x4A, 0x4E, 0xE01C, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,      // keypad
    0x52, 0x53, 0x56, 0xE05D};
static_assert(sizeof kScanCodes / sizeof kScanCodes[0] == 0x65 - 0x04 + 1);
// The modifiers, usages 0xE0-0xE7.
constexpr USHORT kModifierScanCodes[] = {0x1D, 0x2A, 0x38, 0xE05B, 0xE01D, 0x36, 0xE038, 0xE05C};
constexpr USHORT kPauseUsage = 0x48;

class Keyboard final : public HidPortClient {
 public:
  ULONG ConnectCode() const override { return IOCTL_INTERNAL_KEYBOARD_CONNECT; }
  bool Prepare(PHIDP_PREPARSED_DATA preparsed) override {
    preparsed_ = preparsed;
    return true;
  }
  void TakeReport(HidPortDevice* port, PCHAR report, ULONG length) override;
  void Forget() override { down_.clear(); }
  bool AnswerControl(PIRP irp, NTSTATUS* status) override;

 private:
  PHIDP_PREPARSED_DATA preparsed_ = nullptr;
  std::vector<USAGE> down_;
  KEYBOARD_INDICATOR_PARAMETERS leds_{};
  KEYBOARD_TYPEMATIC_PARAMETERS typematic_{0, 31, 250};
};

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void Keyboard::TakeReport(HidPortDevice* port, PCHAR report, ULONG length) {
  ULONG room = HidP_MaxUsageListLength(HidP_Input, HID_USAGE_PAGE_KEYBOARD, preparsed_);
  std::vector<USAGE> now(room);
  ULONG n = room;
  if (HidP_GetUsages(HidP_Input, HID_USAGE_PAGE_KEYBOARD, 0, now.data(), &n, preparsed_, report, length) !=
      HIDP_STATUS_SUCCESS)
    return;
  now.resize(n);
  // A report with every key slot saying "roll over" tells no change.
  if (std::count(now.begin(), now.end(), USAGE{1}) != 0) return;
  std::vector<KEYBOARD_INPUT_DATA> records;
  auto add = [&](USAGE usage, bool down) {
    for (const KEYBOARD_INPUT_DATA& r : KeyRecordsOfUsage(usage, down)) records.push_back(r);
  };
  // Releases first, so that a key that moved between slots is not released after it is pressed.
  for (USAGE usage : down_)
    if (std::find(now.begin(), now.end(), usage) == now.end()) add(usage, false);
  std::vector<USAGE> ordered = now;
  std::stable_partition(ordered.begin(), ordered.end(), [](USAGE u) { return u >= 0xE0 && u <= 0xE7; });
  for (USAGE usage : ordered)
    if (std::find(down_.begin(), down_.end(), usage) == down_.end()) add(usage, true);
  down_ = std::move(now);
  SendToClassDevice(port, records);
}

bool Keyboard::AnswerControl(PIRP irp, NTSTATUS* status) {
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KEYBOARD_QUERY_ATTRIBUTES: {
      KEYBOARD_ATTRIBUTES a{};
      a.KeyboardIdentifier = KEYBOARD_ID{0x51, 0};  // a HID keyboard
      a.KeyboardMode = 1;
      a.NumberOfFunctionKeys = 12;
      a.NumberOfIndicators = 3;
      a.NumberOfKeysTotal = 101;
      a.InputDataQueueLength = 1;
      *status = AnswerPortQuery(irp, a);
      return true;
    }
    case IOCTL_KEYBOARD_QUERY_INDICATORS: *status = AnswerPortQuery(irp, leds_); return true;
    case IOCTL_KEYBOARD_QUERY_TYPEMATIC: *status = AnswerPortQuery(irp, typematic_); return true;
    case IOCTL_KEYBOARD_SET_INDICATORS:
      *status = Complete(irp, TakePortSetting(irp, &leds_) ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL);
      return true;
    case IOCTL_KEYBOARD_SET_TYPEMATIC:
      *status = Complete(irp, TakePortSetting(irp, &typematic_) ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL);
      return true;
    default: return false;
  }
}

}  // namespace

std::vector<KEYBOARD_INPUT_DATA> KeyRecordsOfUsage(USHORT usage, bool down) {
  auto record = [&](USHORT code, USHORT flags) {
    KEYBOARD_INPUT_DATA r{};
    r.MakeCode = code;
    r.Flags = static_cast<USHORT>(flags | (down ? KEY_MAKE : KEY_BREAK));
    return r;
  };
  if (usage == kPauseUsage) {
    // Pause has no break: its press is the whole sequence.
    if (!down) return {};
    return {record(0x1D, KEY_E1), record(0x45, 0)};
  }
  USHORT code = 0;
  if (usage >= 0x04 && usage <= 0x65) code = kScanCodes[usage - 0x04];
  if (usage >= 0xE0 && usage <= 0xE7) code = kModifierScanCodes[usage - 0xE0];
  if (code == 0) return {};
  if ((code & 0xFF00) == 0xE000) return {record(static_cast<USHORT>(code & 0xFF), KEY_E0)};
  return {record(code, 0)};
}

NTSTATUS LoadHidKeyboardDriver(PDRIVER_OBJECT* driver) {
  return LoadBuiltInDriver(kHidKeyboardService, HidPortDriverEntry<Keyboard, FILE_DEVICE_KEYBOARD>, driver);
}

}  // namespace platform::classdrv
