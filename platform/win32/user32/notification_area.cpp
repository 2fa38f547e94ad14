#include "notification_area.h"

#include <algorithm>
#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "desktop_parameters.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

// Where the icons sit: right to left from the clock, one slot each.
constexpr LONG kClockWidth = 88;
constexpr LONG kSlotWidth = 24;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The flags each layout of NOTIFYICONDATAW can carry.
UINT FlagsAllowed(DWORD size) {
  if (size == NOTIFYICONDATAW_V1_SIZE) return NIF_MESSAGE | NIF_ICON | NIF_TIP;
  if (size == NOTIFYICONDATAW_V2_SIZE) return NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO;
  return NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO | NIF_GUID | NIF_REALTIME | NIF_SHOWTIP;
}

bool KnownSize(DWORD size) {
  return size == NOTIFYICONDATAW_V1_SIZE || size == NOTIFYICONDATAW_V2_SIZE || size == NOTIFYICONDATAW_V3_SIZE ||
         size == sizeof(NOTIFYICONDATAW);
}

template <size_t N>
std::u16string TextOf(const WCHAR (&field)[N], size_t limit = N) {
  return std::u16string(TextView(field, std::min(limit, N)));
}

}  // namespace

NotificationArea& NotificationArea::OfComputer() {
  static NotificationArea* area = new NotificationArea;
  return *area;
}

void NotificationArea::PruneLocked() {
  // Handles are never reused, so an icon whose window has gone can go now as well as then.
  std::erase_if(icons_, [](const NotifyIcon& icon) { return !WindowStation::OfComputer().IsWindow(icon.hwnd); });
}

NotifyIcon* NotificationArea::FindLocked(const NOTIFYICONDATAW& data) {
  bool byGuid = (data.uFlags & NIF_GUID) != 0;
  for (NotifyIcon& icon : icons_) {
    if (byGuid ? icon.hasGuid && SameGuid(icon.guid, data.guidItem)
               : !icon.hasGuid && icon.hwnd == data.hWnd && icon.id == data.uID)
      return &icon;
  }
  return nullptr;
}

NotifyIcon* NotificationArea::FindLocked(const TrayIconName& name) {
  for (NotifyIcon& icon : icons_) {
    if (name.guid != nullptr ? icon.hasGuid && SameGuid(icon.guid, *name.guid)
                             : icon.hwnd == name.hwnd && icon.id == name.id)
      return &icon;
  }
  return nullptr;
}

POINT NotificationArea::AnchorLocked(const NotifyIcon& icon) {
  SIZE screen = WindowStation::OfComputer().ScreenSize();
  USER_DESKTOP_PARAMETERS desktop = DesktopParameters::OfComputer().Read(screen);
  LONG slot = 0;
  for (const NotifyIcon& other : icons_) {
    if (&other == &icon) break;
    if ((other.state & NIS_HIDDEN) == 0) ++slot;
  }
  return POINT{screen.cx - kClockWidth - kSlotWidth * slot - kSlotWidth / 2, screen.cy - desktop.taskbarHeight / 2};
}

NotificationArea::Callback NotificationArea::CallbackOf(const NotifyIcon& icon, UINT event, POINT anchor) {
  if (icon.version >= NOTIFYICON_VERSION_4)
    return Callback{icon.hwnd, icon.callbackMessage, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(event, icon.id)};
  return Callback{icon.hwnd, icon.callbackMessage, icon.id, static_cast<LPARAM>(event)};
}

void NotificationArea::Post(const std::vector<Callback>& posts) {
  for (const Callback& post : posts) {
    if (post.message != 0) WindowStation::OfComputer().PostToWindow(post.hwnd, post.message, post.wParam, post.lParam);
  }
}

DWORD NotificationArea::ModifyLocked(NotifyIcon& icon, const NOTIFYICONDATAW& data, std::vector<Callback>* posts) {
  const UINT flags = data.uFlags;
  if ((flags & NIF_MESSAGE) != 0) icon.callbackMessage = data.uCallbackMessage;
  if ((flags & NIF_ICON) != 0) icon.icon = data.hIcon;
  if ((flags & NIF_TIP) != 0) icon.tip = TextOf(data.szTip, data.cbSize == NOTIFYICONDATAW_V1_SIZE ? 64 : 128);
  if ((flags & NIF_STATE) != 0) icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
  icon.showTip = (flags & NIF_SHOWTIP) != 0 || icon.showTip;
  if ((flags & NIF_INFO) != 0) {
    std::u16string text = TextOf(data.szInfo);
    POINT anchor = AnchorLocked(icon);
    if (text.empty()) {
      if (icon.balloon) posts->push_back(CallbackOf(icon, NIN_BALLOONHIDE, anchor));
      icon.balloon.reset();
    } else {
      icon.balloon = NotifyBalloon{text, TextOf(data.szInfoTitle), data.dwInfoFlags, data.uTimeout};
      posts->push_back(CallbackOf(icon, NIN_BALLOONSHOW, anchor));
    }
  }
  return ERROR_SUCCESS;
}

DWORD NotificationArea::Apply(DWORD message, const NOTIFYICONDATAW& data, DWORD processId) {
  if (!KnownSize(data.cbSize)) return ERROR_INVALID_PARAMETER;
  if ((data.uFlags & ~FlagsAllowed(data.cbSize)) != 0) return ERROR_INVALID_PARAMETER;
  if (data.hWnd != nullptr && !WindowStation::OfComputer().IsWindow(data.hWnd)) return ERROR_INVALID_WINDOW_HANDLE;
  std::vector<Callback> posts;
  DWORD result = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(lock_);
    PruneLocked();
    NotifyIcon* icon = FindLocked(data);
    switch (message) {
      case NIM_ADD: {
        if (icon != nullptr) return ERROR_ALREADY_EXISTS;
        // An icon belongs to a window: the callbacks and its lifetime are that window's.
        if (data.hWnd == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
        NotifyIcon added;
        added.hwnd = data.hWnd;
        added.id = data.uID;
        added.hasGuid = (data.uFlags & NIF_GUID) != 0;
        if (added.hasGuid) added.guid = data.guidItem;
        added.processId = processId;
        icons_.push_back(added);
        result = ModifyLocked(icons_.back(), data, &posts);
        break;
      }
      case NIM_MODIFY:
        if (icon == nullptr) return ERROR_NOT_FOUND;
        result = ModifyLocked(*icon, data, &posts);
        break;
      case NIM_DELETE:
        if (icon == nullptr) return ERROR_NOT_FOUND;
        if (icon->balloon) posts.push_back(CallbackOf(*icon, NIN_BALLOONHIDE, AnchorLocked(*icon)));
        icons_.erase(icons_.begin() + (icon - icons_.data()));
        break;
      case NIM_SETVERSION:
        if (icon == nullptr) return ERROR_NOT_FOUND;
        if (data.uVersion != 0 && data.uVersion != NOTIFYICON_VERSION && data.uVersion != NOTIFYICON_VERSION_4)
          return ERROR_INVALID_PARAMETER;
        icon->version = data.uVersion;
        break;
      case NIM_SETFOCUS:
        if (icon == nullptr) return ERROR_NOT_FOUND;
        for (NotifyIcon& other : icons_) other.focused = &other == icon;
        break;
      default:
        return ERROR_INVALID_PARAMETER;
    }
  }
  Post(posts);
  return result;
}

std::vector<NotifyIcon> NotificationArea::Icons() {
  std::lock_guard<std::mutex> guard(lock_);
  PruneLocked();
  std::vector<NotifyIcon> icons = icons_;
  for (size_t i = 0; i < icons.size(); ++i) icons[i].anchor = AnchorLocked(icons_[i]);
  return icons;
}

std::string NotificationArea::Act(const TrayIconName& name, TrayAction action) {
  std::vector<Callback> posts;
  {
    std::lock_guard<std::mutex> guard(lock_);
    PruneLocked();
    NotifyIcon* icon = FindLocked(name);
    if (icon == nullptr) return "no such icon in the notification area";
    if ((icon->state & NIS_HIDDEN) != 0) return "the icon is hidden";
    if (icon->callbackMessage == 0) return "the icon has no callback message (NIF_MESSAGE)";
    POINT anchor = AnchorLocked(*icon);
    const bool modern = icon->version >= NOTIFYICON_VERSION;
    auto add = [&](UINT event) { posts.push_back(CallbackOf(*icon, event, anchor)); };
    switch (action) {
      case TrayAction::Click:
      case TrayAction::DoubleClick:
        add(WM_LBUTTONDOWN);
        add(WM_LBUTTONUP);
        if (modern) add(NIN_SELECT);
        if (action == TrayAction::DoubleClick) {
          add(WM_LBUTTONDBLCLK);
          add(WM_LBUTTONUP);
        }
        break;
      case TrayAction::RightClick:
        add(WM_RBUTTONDOWN);
        add(WM_RBUTTONUP);
        if (modern) add(WM_CONTEXTMENU);
        break;
      case TrayAction::BalloonClick:
        if (!icon->balloon) return "the icon shows no balloon";
        add(NIN_BALLOONUSERCLICK);
        icon->balloon.reset();
        break;
    }
  }
  Post(posts);
  return {};
}

void NotificationArea::Restart() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    icons_.clear();
  }
  WindowStation& station = WindowStation::OfComputer();
  station.PostToTopLevelWindows(station.RegisterMessage(u"TaskbarCreated"), 0, 0);
}

}  // namespace platform::win32::user32
