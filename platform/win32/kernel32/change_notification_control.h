// The platform's own controls beside the Windows interface of change_notification.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "change_notification.h"
#include "handle_table.h"
#include "inotify_watcher.h"

namespace platform::win32 {

class ChangeNotification : public HandleObject {
 public:
  // The object watching `folder` (an existing host folder), or null with the Win32 error.
  static std::shared_ptr<ChangeNotification> Create(const std::filesystem::path& folder, DWORD filter, DWORD& error);
  ~ChangeNotification() override;
  const char* TypeName() const override { return "change notification"; }

  bool IsSignalled() const;
  // True once the object is signalled, false when `milliseconds` of platform time passed first;
  // 0xFFFFFFFF (INFINITE) waits without limit.
  bool Wait(DWORD milliseconds);
  // FindNextChangeNotification: ERROR_SUCCESS, or ERROR_ACCESS_DENIED when the folder is gone.
  DWORD Rearm();

  using Listener = std::function<void()>;
  int AddSignalListener(Listener listener);
  void RemoveSignalListener(int id);

 private:
  class Signal;
  ChangeNotification(std::shared_ptr<InotifyWatcher> watcher, std::shared_ptr<Signal> signal, int watch);

  const std::shared_ptr<InotifyWatcher> watcher_;
  // Shared with the watcher thread, which may still be signalling it while the object goes.
  const std::shared_ptr<Signal> signal_;
  const int watch_;
};

}  // namespace platform::win32
