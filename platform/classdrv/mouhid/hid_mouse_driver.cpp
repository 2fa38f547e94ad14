#include "hid_mouse_driver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "../hidinput/hid_collection_port.h"
#include "../inputclass/input_class_drivers.h"
#include "../inputclass/port_request_buffers.h"

namespace platform::classdrv {
namespace {

constexpr USHORT kWheelDelta = 120;
constexpr USAGE kButtonPage = 0x09;
constexpr USAGE kX = 0x30, kY = 0x31, kWheel = 0x38;
constexpr ULONG kMostButtons = 5;

// One value field of the collection: how its raw bits read.
struct Axis {
  LONG minimum = 0;
  LONG maximum = 0;
  USHORT bits = 0;
  bool absolute = false;

  LONG Read(ULONG raw) const {
    if (minimum >= 0 || bits == 0 || bits >= 32) return static_cast<LONG>(raw);
    ULONG sign = 1u << (bits - 1);
    return static_cast<LONG>((raw ^ sign) - sign);
  }
  // An absolute value on the 0..65535 scale of MOUSE_MOVE_ABSOLUTE.
  LONG Scaled(LONG value) const {
    if (maximum <= minimum) return 0;
    LONGLONG at = std::clamp<LONGLONG>(value, minimum, maximum) - minimum;
    return static_cast<LONG>(at * 65535 / (static_cast<LONGLONG>(maximum) - minimum));
  }
};

std::optional<Axis> FindAxis(PHIDP_PREPARSED_DATA preparsed, USAGE usage) {
  HIDP_VALUE_CAPS caps{};
  USHORT count = 1;
  NTSTATUS status = HidP_GetSpecificValueCaps(HidP_Input, HID_USAGE_PAGE_GENERIC, 0, usage, &caps, &count, preparsed);
  if ((status != HIDP_STATUS_SUCCESS && status != HIDP_STATUS_BUFFER_TOO_SMALL) || count == 0) return std::nullopt;
  return Axis{caps.LogicalMin, caps.LogicalMax, caps.BitSize, caps.IsAbsolute != FALSE};
}

ULONG CountButtons(PHIDP_PREPARSED_DATA preparsed) {
  HIDP_BUTTON_CAPS caps[8] = {};
  USHORT count = 8;
  NTSTATUS status = HidP_GetSpecificButtonCaps(HidP_Input, kButtonPage, 0, 0, caps, &count, preparsed);
  if (status != HIDP_STATUS_SUCCESS && status != HIDP_STATUS_BUFFER_TOO_SMALL) return 0;
  ULONG buttons = 0;
  for (USHORT i = 0; i < count; ++i) {
    USAGE last = caps[i].IsRange ? caps[i].Range.UsageMax : caps[i].NotRange.Usage;
    buttons = std::max<ULONG>(buttons, last);
  }
  return buttons;
}

class Mouse final : public HidPortClient {
 public:
  ULONG ConnectCode() const override { return IOCTL_INTERNAL_MOUSE_CONNECT; }
  bool Prepare(PHIDP_PREPARSED_DATA preparsed) override;
  void TakeReport(HidPortDevice* port, PCHAR report, ULONG length) override;
  void Forget() override { held_ = 0; }
  bool AnswerControl(PIRP irp, NTSTATUS* status) override;

 private:
  ULONG ButtonsIn(PCHAR report, ULONG length) const;
  std::optional<LONG> ValueIn(USAGE usage, const Axis& axis, PCHAR report, ULONG length) const;

  PHIDP_PREPARSED_DATA preparsed_ = nullptr;
  Axis x_, y_;
  std::optional<Axis> wheel_;
  ULONG buttons_ = 0;
  ULONG held_ = 0;  // bit n: button n + 1
};

bool Mouse::Prepare(PHIDP_PREPARSED_DATA preparsed) {
  std::optional<Axis> x = FindAxis(preparsed, kX);
  std::optional<Axis> y = FindAxis(preparsed, kY);
  if (!x || !y) return false;
  preparsed_ = preparsed;
  x_ = *x;
  y_ = *y;
  wheel_ = FindAxis(preparsed, kWheel);
  buttons_ = CountButtons(preparsed);
  return true;
}

ULONG Mouse::ButtonsIn(PCHAR report, ULONG length) const {
  if (buttons_ == 0) return 0;
  std::vector<USAGE> on(HidP_MaxUsageListLength(HidP_Input, kButtonPage, preparsed_));
  ULONG n = static_cast<ULONG>(on.size());
  if (n == 0 || HidP_GetUsages(HidP_Input, kButtonPage, 0, on.data(), &n, preparsed_, report, length) != HIDP_STATUS_SUCCESS)
    return 0;
  ULONG held = 0;
  for (ULONG i = 0; i < n; ++i)
    if (on[i] >= 1 && on[i] <= kMostButtons) held |= 1u << (on[i] - 1);
  return held;
}

std::optional<LONG> Mouse::ValueIn(USAGE usage, const Axis& axis, PCHAR report, ULONG length) const {
  ULONG raw = 0;
  if (HidP_GetUsageValue(HidP_Input, HID_USAGE_PAGE_GENERIC, 0, usage, &raw, preparsed_, report, length) !=
      HIDP_STATUS_SUCCESS)
    return std::nullopt;
  return axis.Read(raw);
}

void Mouse::TakeReport(HidPortDevice* port, PCHAR report, ULONG length) {
  std::optional<LONG> x = ValueIn(kX, x_, report, length);
  std::optional<LONG> y = ValueIn(kY, y_, report, length);
  if (!x || !y) return;  // a report of another ID
  MOUSE_INPUT_DATA record{};
  ULONG held = ButtonsIn(report, length);
  for (ULONG b = 0; b < kMostButtons; ++b) {
    ULONG bit = 1u << b;
    if (((held ^ held_) & bit) == 0) continue;
    // Each button has a down flag and the up flag above it: 0x1/0x2 left ... 0x100/0x200 button 5.
    record.ButtonFlags |= static_cast<USHORT>(((held & bit) != 0 ? 1u : 2u) << (2 * b));
  }
  held_ = held;
  record.RawButtons = held;
  bool absolute = x_.absolute && y_.absolute;
  if (absolute) {
    record.Flags = MOUSE_MOVE_ABSOLUTE;
    record.LastX = x_.Scaled(*x);
    record.LastY = y_.Scaled(*y);
  } else {
    record.LastX = *x;
    record.LastY = *y;
  }
  if (wheel_) {
    std::optional<LONG> notches = ValueIn(kWheel, *wheel_, report, length);
    if (notches && *notches != 0) {
      record.ButtonFlags |= MOUSE_WHEEL;
      record.ButtonData = static_cast<USHORT>(static_cast<SHORT>(*notches * kWheelDelta));
    }
  }
  if (!absolute && record.ButtonFlags == 0 && record.LastX == 0 && record.LastY == 0) return;
  std::vector<MOUSE_INPUT_DATA> records{record};
  SendToClassDevice(port, records);
}

bool Mouse::AnswerControl(PIRP irp, NTSTATUS* status) {
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode != IOCTL_MOUSE_QUERY_ATTRIBUTES)
    return false;
  MOUSE_ATTRIBUTES a{};
  a.MouseIdentifier = wheel_ ? WHEELMOUSE_HID_HARDWARE : MOUSE_HID_HARDWARE;
  a.NumberOfButtons = static_cast<USHORT>(buttons_);
  a.InputDataQueueLength = 1;
  *status = AnswerPortQuery(irp, a);
  return true;
}

}  // namespace

NTSTATUS LoadHidMouseDriver(PDRIVER_OBJECT* driver) {
  return LoadBuiltInDriver(kHidMouseService, HidPortDriverEntry<Mouse, FILE_DEVICE_MOUSE>, driver);
}

}  // namespace platform::classdrv
