#include "touch_screen_input.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <cstring>
#include <mutex>
#include <optional>

#include "../../classdrv/hidclass/hidclass_api.h"
#include "../../kernel/file_io.h"
#include "../../kernel/registry_hive.h"
#include "../../kernel/rtl_version.h"
#include "display_model.h"
#include "input_injection.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

namespace registry = platform::kernel::registry;

// Where a digitizer is mapped: a fixed area, or a monitor of the display model (wherever that
// monitor is on the desktop when a contact lands).
struct Mapping {
  RECT area{};
  bool toMonitor = false;
  ULONG targetId = 0;
};

struct TouchRecord {
  std::mutex lock;
  size_t open = 0;
  ULONG nextHandle = 0x10001;
  std::vector<TouchScreenInfo> screens;
  std::vector<TouchLanding> landings;
  std::map<std::u16string, Mapping> mappings;
};

TouchRecord& Record() {
  static TouchRecord record;
  return record;
}

std::u16string Folded(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char16_t c) { return c < 128 ? std::tolower(c) : c; });
  return text;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The monitor's place on the desktop; for no such monitor (or one that is not on the desktop now)
// the primary's, and without a display model the whole screen.
RECT MonitorArea(std::optional<ULONG> targetId) {
  DisplaySnapshot snapshot = DisplayModel::OfComputer().Snapshot();
  if (targetId) {
    for (const DisplayMonitor& m : snapshot.monitors)
      if (m.targetId == *targetId && !m.mirror && !IsEmpty(m.DesktopRect())) return m.DesktopRect();
  }
  for (const DisplayMonitor& m : snapshot.monitors)
    if (m.primary && !IsEmpty(m.DesktopRect())) return m.DesktopRect();
  SIZE screen = WindowStation::OfComputer().ScreenSize();
  return RECT{0, 0, screen.cx, screen.cy};
}

// An unmapped digitizer covers the primary monitor.
RECT MappedArea(const std::u16string& link) {
  Mapping mapping;
  bool mapped = false;
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    auto it = Record().mappings.find(Folded(link));
    if (it != Record().mappings.end()) {
      mapping = it->second;
      mapped = true;
    }
  }
  if (mapped && !mapping.toMonitor) return mapping.area;
  return MonitorArea(mapped ? std::optional<ULONG>(mapping.targetId) : std::nullopt);
}

// The "\\?\" form of a collection's interface link ("\??\..."), as programs name the device.
std::u16string ProgramPathOf(std::u16string link) {
  if (link.size() > 1) link[1] = u'\\';
  return link;
}

// Windows 7 and the Windows 8 builds before 9200 keep the mappings in the registry.
bool MappingsLiveInTheRegistry() {
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!NT_SUCCESS(RtlGetVersion(&version))) return false;
  return version.dwMajorVersion < 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion < 2) ||
         (version.dwMajorVersion == 6 && version.dwMinorVersion == 2 && version.dwBuildNumber < 9200);
}

std::u16string TextOf(const registry::Value& value) {
  std::u16string text(value.data.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), value.data.data(), text.size() * sizeof(char16_t));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// The Digimon values: each names a digitizer (its device path after a prefix) and holds the
// device path of its monitor.
std::vector<std::pair<std::u16string, std::u16string>> MappingValues() {
  std::vector<std::pair<std::u16string, std::u16string>> values;
  registry::Key key;
  if (!NT_SUCCESS(registry::OpenKey(registry::RootKey(), kDigitizerMappingKey, &key))) return values;
  registry::Value value;
  for (ULONG i = 0; NT_SUCCESS(registry::EnumerateValue(key, i, &value)); ++i)
    if (value.type == REG_SZ) values.emplace_back(value.name, TextOf(value));
  return values;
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
  if (IsEmpty(area)) Record().mappings.erase(Folded(device));
  else Record().mappings[Folded(device)] = Mapping{area, false, 0};
}

void MapDigitizerToMonitor(const std::u16string& device, ULONG targetId) {
  std::lock_guard<std::mutex> guard(Record().lock);
  Record().mappings[Folded(device)] = Mapping{{}, true, targetId};
}

bool MapTouchScreenToMonitor(ULONG handle, ULONG targetId) {
  std::u16string link;
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    for (const TouchScreenInfo& t : Record().screens)
      if (t.handle == handle) link = t.link;
  }
  if (link.empty()) return false;
  MapDigitizerToMonitor(link, targetId);
  return true;
}

namespace {

// Takes the registry's mappings of the digitizers of `links`.
void ReadMappingsOf(const std::vector<std::u16string>& links) {
  if (!MappingsLiveInTheRegistry()) return;
  std::vector<std::pair<std::u16string, std::u16string>> values = MappingValues();
  DisplaySnapshot snapshot = DisplayModel::OfComputer().Snapshot();
  for (const std::u16string& link : links) {
    std::u16string device = Folded(ProgramPathOf(link));
    auto value = std::find_if(values.begin(), values.end(),
                              [&](const auto& v) { return Folded(v.first).find(device) != std::u16string::npos; });
    if (value == values.end()) continue;
    std::u16string monitorPath = Folded(value->second);
    for (const DisplayMonitor& m : snapshot.monitors)
      if (Folded(MonitorInterfacePath(m.hardwareId, m.instanceId)) == monitorPath) MapDigitizerToMonitor(link, m.targetId);
  }
}

}  // namespace

void ReadDigitizerMappings() {
  std::vector<std::u16string> links;
  {
    std::lock_guard<std::mutex> guard(Record().lock);
    for (const TouchScreenInfo& t : Record().screens) links.push_back(t.link);
  }
  ReadMappingsOf(links);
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
  // A digitizer that arrives takes the mapping the registry keeps for it before programs see it.
  ReadMappingsOf({link});
  std::lock_guard<std::mutex> guard(Record().lock);
  screen.handle = handle_ = Record().nextHandle++;
  Record().screens.push_back(screen);
  ++Record().open;
  return true;
}

TouchScreenInput::~TouchScreenInput() { Close(); }

void TouchScreenInput::Close() {
  if (reportLength_ == 0) return;
  std::lock_guard<std::mutex> guard(Record().lock);
  --Record().open;
  std::erase_if(Record().screens, [&](const TouchScreenInfo& t) { return t.handle == handle_; });
  reportLength_ = 0;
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
  // The pointer goes where the contact landed on the whole virtual screen.
  RECT desktop = WindowStation::OfComputer().Layout().virtualScreen;
  INPUT in{};
  in.type = INPUT_MOUSE;
  bool down = primary != nullptr && primary->tip;
  if (primary != nullptr) {
    in.mi.dx = Absolute(primary->point.x - desktop.left, desktop.right - desktop.left);
    in.mi.dy = Absolute(primary->point.y - desktop.top, desktop.bottom - desktop.top);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  }
  if (down && !pressed_) in.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  if (!down && pressed_) in.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  if (down && !pressed_) primaryId_ = primary->contactId;
  pressed_ = down;
  InjectInput({in});
}

}  // namespace platform::win32::user32
