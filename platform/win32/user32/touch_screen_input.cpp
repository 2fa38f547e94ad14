#include "touch_screen_input.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "../../classdrv/hidclass/hidclass_api.h"
#include "../../kernel/file_io.h"
#include "input_injection.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

struct TouchRecord {
  std::mutex lock;
  size_t open = 0;
  ULONG nextHandle = 0x10001;
  std::vector<TouchScreenInfo> screens;
  std::vector<TouchLanding> landings;
  std::map<std::u16string, RECT> mappings;
};

TouchRecord& Record() {
  static TouchRecord record;
  return record;
}

std::u16string Folded(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char16_t c) { return c < 128 ? std::tolower(c) : c; });
  return text;
}

RECT MappedArea(const std::u16string& link) {
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    auto it = Record().mappings.find(Folded(link));
    if (it != Record().mappings.end()) return it->second;
  }
  SIZE screen = WindowStation::OfComputer().ScreenSize();
  return RECT{0, 0, screen.cx, screen.cy};
}

LONG Scale(LONG value, LONG min, LONG max, LONG from, LONG to) {
  if (max <= min || to <= from) return from;
  LONGLONG v = std::clamp<LONGLONG>(value, min, max) - min;
  return static_cast<LONG>(from + v * (to - from - 1) / (static_cast<LONGLONG>(max) - min));
}

// The absolute coordinate (0..65535) that lands on screen coordinate `at` of `extent`.
LONG Absolute(LONG at, LONG extent) {
  if (extent <= 0) return 0;
  return static_cast<LONG>((static_cast<LONGLONG>(at) * 65536 + extent - 1) / extent);
}

NTSTATUS Control(HANDLE file, ULONG code, void* out, ULONG outLength) {
  IO_STATUS_BLOCK iosb{};
  return ZwDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, code, nullptr, 0, out, outLength);
}

}  // namespace

std::vector<TouchLanding> TouchLandings() {
  std::lock_guard<std::mutex> guard(Record().lock);
  return Record().landings;
}

std::vector<TouchScreenInfo> TouchScreens() {
  std::vector<TouchScreenInfo> screens;
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    screens = Record().screens;
  }
  for (TouchScreenInfo& t : screens) t.area = MappedArea(t.link);
  return screens;
}

bool MapTouchScreen(ULONG handle, const RECT& area) {
  std::u16string link;
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    for (const TouchScreenInfo& t : Record().screens)
      if (t.handle == handle) link = t.link;
  }
  if (link.empty()) return false;
  SetDigitizerMapping(link, area);
  return true;
}

size_t OpenTouchScreens() {
  std::lock_guard<std::mutex> guard(Record().lock);
  return Record().open;
}

void ClearTouchLandings() {
  std::lock_guard<std::mutex> guard(Record().lock);
  Record().landings.clear();
}

void SetDigitizerMapping(const std::u16string& device, const RECT& area) {
  std::lock_guard<std::mutex> guard(Record().lock);
  if (area.right <= area.left || area.bottom <= area.top) Record().mappings.erase(Folded(device));
  else Record().mappings[Folded(device)] = area;
}

bool TouchScreenInput::Open(HANDLE file, const std::u16string& link) {
  HID_COLLECTION_INFORMATION info{};
  if (!NT_SUCCESS(Control(file, IOCTL_HID_GET_COLLECTION_INFORMATION, &info, sizeof info)) || info.DescriptorSize == 0)
    return false;
  preparsed_.assign(info.DescriptorSize, 0);
  if (!NT_SUCCESS(Control(file, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, preparsed_.data(), info.DescriptorSize))) return false;
  auto* data = reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed_.data());
  if (!decoder_.Learn(data)) return false;
  HIDP_CAPS caps{};
  HidP_GetCaps(data, &caps);
  reportLength_ = caps.InputReportByteLength;
  link_ = link;
  TouchScreenInfo screen{0, link, {}, {}, 0, {}};
  TouchRanges r = decoder_.Ranges();
  screen.logical = RECT{r.xMin, r.yMin, r.xMax, r.yMax};
  screen.maxContacts = decoder_.MaxContacts();
  WCHAR product[128] = {};
  if (NT_SUCCESS(Control(file, IOCTL_HID_GET_PRODUCT_STRING, product, sizeof product - sizeof(WCHAR))))
    screen.product = product;
  std::lock_guard<std::mutex> guard(Record().lock);
  screen.handle = handle_ = Record().nextHandle++;
  Record().screens.push_back(screen);
  ++Record().open;
  return true;
}

TouchScreenInput::~TouchScreenInput() {
  if (reportLength_ == 0) return;
  std::lock_guard<std::mutex> guard(Record().lock);
  --Record().open;
  std::erase_if(Record().screens, [&](const TouchScreenInfo& t) { return t.handle == handle_; });
}

void TouchScreenInput::Take(const UCHAR* reports, ULONG bytes) {
  if (reportLength_ == 0) return;
  for (ULONG at = 0; at + reportLength_ <= bytes; at += reportLength_) {
    std::vector<TouchContact> frame;
    if (decoder_.Decode(reports + at, reportLength_, &frame)) Land(frame);
  }
}

void TouchScreenInput::Land(const std::vector<TouchContact>& frame) {
  RECT area = MappedArea(link_);
  TouchRanges r = decoder_.Ranges();
  std::vector<TouchLanding> landed;
  for (const TouchContact& c : frame)
    landed.push_back(TouchLanding{link_, c.id, c.tip,
                                  POINT{Scale(c.x, r.xMin, r.xMax, area.left, area.right),
                                        Scale(c.y, r.yMin, r.yMax, area.top, area.bottom)}});
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().landings.insert(Record().landings.end(), landed.begin(), landed.end());
  }
  // The pointer follows the contact that touched first while it stays down.
  const TouchLanding* primary = nullptr;
  for (const TouchLanding& l : landed)
    if (pressed_ ? l.contactId == primaryId_ : l.tip) {
      primary = &l;
      break;
    }
  if (primary == nullptr && !pressed_) return;
  SIZE screen = WindowStation::OfComputer().ScreenSize();
  INPUT in{};
  in.type = INPUT_MOUSE;
  bool down = primary != nullptr && primary->tip;
  if (primary != nullptr) {
    in.mi.dx = Absolute(primary->point.x, screen.cx);
    in.mi.dy = Absolute(primary->point.y, screen.cy);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  if (down && !pressed_) in.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  if (!down && pressed_) in.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  if (down && !pressed_) primaryId_ = primary->contactId;
  pressed_ = down;
  InjectInput({in});
}

}  // namespace platform::win32::user32
