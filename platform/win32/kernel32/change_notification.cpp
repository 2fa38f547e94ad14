#include "change_notification_control.h"

#include <sys/inotify.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "errno_mapping.h"
#include "last_error.h"
#include "win32_path.h"

namespace platform::win32 {
namespace {

constexpr DWORD kInfinite = 0xFFFFFFFFu;
constexpr DWORD kKnownFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The inotify events that count for the filter: names of files and of folders are told apart.
WatchInterest InterestOf(DWORD filter) {
  uint32_t either = 0;
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) either |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) either |= IN_MODIFY | IN_CLOSE_WRITE;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) either |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_CREATION) either |= IN_CREATE;
  WatchInterest interest{either, either};
  if (filter & FILE_NOTIFY_CHANGE_FILE_NAME) interest.onFiles |= kNameEvents;
  if (filter & FILE_NOTIFY_CHANGE_DIR_NAME) interest.onFolders |= kNameEvents;
  return interest;
}

}  // namespace

// The object's state: signalled, changed again since, folder gone, and who to tell.
class ChangeNotification::Signal {
 public:
  // On the watcher thread.
  void Raise(const FolderChange& change);
  bool IsSet() const;
  bool Wait(DWORD milliseconds);
  DWORD Rearm();
  int AddListener(Listener listener);
  void RemoveListener(int id);

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
  bool changedSinceSignal_ = false;
  bool folderGone_ = false;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

void ChangeNotification::Signal::Raise(const FolderChange& change) {
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (change.gone) folderGone_ = true;
    if (signalled_) changedSinceSignal_ = true;
    signalled_ = true;
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  changed_.notify_all();
  // Outside the lock: a listener may call back into the object.
  for (const Listener& listener : listeners) listener();
}

bool ChangeNotification::Signal::IsSet() const {
  std::lock_guard<std::mutex> guard(lock_);
  return signalled_;
}

bool ChangeNotification::Signal::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  if (milliseconds == kInfinite) {
    changed_.wait(guard, [this] { return signalled_; });
    return true;
  }
  auto deadline = PlatformClock::RealDeadline(static_cast<ULONGLONG>(milliseconds) * k100nsPerMillisecond);
  return changed_.wait_until(guard, deadline, [this] { return signalled_; });
}

DWORD ChangeNotification::Signal::Rearm() {
  std::lock_guard<std::mutex> guard(lock_);
  if (folderGone_) return ERROR_ACCESS_DENIED;
  signalled_ = changedSinceSignal_;
  changedSinceSignal_ = false;
  return ERROR_SUCCESS;
}

int ChangeNotification::Signal::AddListener(Listener listener) {
  std::lock_guard<std::mutex> guard(lock_);
  int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ChangeNotification::Signal::RemoveListener(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  listeners_.erase(id);
}

std::shared_ptr<ChangeNotification> ChangeNotification::Create(const std::filesystem::path& folder, DWORD filter,
                                                               DWORD& error) {
  std::shared_ptr<InotifyWatcher> watcher = InotifyWatcher::Shared(error);
  if (!watcher) return nullptr;
  auto signal = std::make_shared<Signal>();
  int watch = watcher->Watch(
      folder, InterestOf(filter), [signal](const FolderChange& change) { signal->Raise(change); }, error);
  if (watch == 0) return nullptr;
  return std::shared_ptr<ChangeNotification>(new ChangeNotification(std::move(watcher), std::move(signal), watch));
}

ChangeNotification::ChangeNotification(std::shared_ptr<InotifyWatcher> watcher, std::shared_ptr<Signal> signal,
                                       int watch)
    : watcher_(std::move(watcher)), signal_(std::move(signal)), watch_(watch) {}

ChangeNotification::~ChangeNotification() { watcher_->Unwatch(watch_); }

bool ChangeNotification::IsSignalled() const { return signal_->IsSet(); }

bool ChangeNotification::Wait(DWORD milliseconds) { return signal_->Wait(milliseconds); }

DWORD ChangeNotification::Rearm() { return signal_->Rearm(); }

int ChangeNotification::AddSignalListener(Listener listener) { return signal_->AddListener(std::move(listener)); }

void ChangeNotification::RemoveSignalListener(int id) { signal_->RemoveListener(id); }

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter) {
  auto fail = [](DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  if (dwNotifyFilter == 0 || (dwNotifyFilter & ~kKnownFilters)) return fail(ERROR_INVALID_PARAMETER);
  if (bWatchSubtree) return fail(ERROR_NOT_SUPPORTED);
  WindowsPath path;
  std::filesystem::path host;
  DWORD error = ResolveWindowsPath(lpPathName, path, host);
  if (error != ERROR_SUCCESS) return fail(error);
  std::shared_ptr<ChangeNotification> notification = ChangeNotification::Create(host, dwNotifyFilter, error);
  if (!notification) return fail(error);
  return HandleTable::Insert(std::move(notification));
}

BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle) {
  std::shared_ptr<ChangeNotification> notification = HandleTable::Get<ChangeNotification>(hChangeHandle);
  if (!notification) return FailWith(ERROR_INVALID_HANDLE);
  DWORD error = notification->Rearm();
  return error == ERROR_SUCCESS ? TRUE : FailWith(error);
}

BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle) {
  if (!HandleTable::Get<ChangeNotification>(hChangeHandle)) return FailWith(ERROR_INVALID_HANDLE);
  return HandleTable::Close(hChangeHandle);
}

}  // extern "C"
