#include "change_notify.h"

#include <mutex>
#include <utility>

#include "../../base/utf16_text.h"
#include "item_id_list.h"

namespace platform::win32::shell32 {
namespace {

struct NotificationLog {
  std::mutex lock;
  std::vector<ChangeNotification> calls;
};

NotificationLog& Log() {
  static NotificationLog log;
  return log;
}

std::u16string ItemText(UINT flags, LPCVOID item) {
  if (item == nullptr) return {};
  switch (flags & SHCNF_TYPE) {
    case SHCNF_PATHW:
      return std::u16string(TextView(static_cast<const WCHAR*>(item), 32767));
    case SHCNF_PATHA:
      return WidenAnsiText(static_cast<const char*>(item), 32767);
    case SHCNF_IDLIST: {
      WCHAR path[MAX_PATH] = {};
      SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(item), path);
      return path;
    }
    default:
      return {};
  }
}

}  // namespace

std::vector<ChangeNotification> ChangeNotifications() {
  std::lock_guard<std::mutex> guard(Log().lock);
  return Log().calls;
}

void ClearChangeNotifications() {
  std::lock_guard<std::mutex> guard(Log().lock);
  Log().calls.clear();
}

}  // namespace platform::win32::shell32

using namespace platform::win32::shell32;

extern "C" {

void WINAPI SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2) {
  ChangeNotification call{wEventId, uFlags, ItemText(uFlags, dwItem1), ItemText(uFlags, dwItem2)};
  std::lock_guard<std::mutex> guard(Log().lock);
  Log().calls.push_back(std::move(call));
}

}  // extern "C"
