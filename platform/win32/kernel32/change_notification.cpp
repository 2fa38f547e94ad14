#include "platform/win32/kernel32/change_notification.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/platform_clock.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/errno_mapping.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/win32_path.h"

namespace platform::win32 {
namespace {

constexpr DWORD kInfinite = 0xFFFFFFFFu;
constexpr DWORD kKnownFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

uint32_t InotifyMask(DWORD filter) {
  uint32_t mask = kFolderGoneEvents & ~IN_IGNORED;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) mask |= kNameEvents;
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_CREATION) mask |= IN_CREATE;
  return mask;
}

// Whether one event counts for the filter: names of files and of folders are told apart.
bool Counts(const inotify_event& event, DWORD filter) {
  if (event.mask & kNameEvents) {
    DWORD nameFilter = (event.mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
    if (filter & nameFilter) return true;
    if ((event.mask & IN_CREATE) && (filter & FILE_NOTIFY_CHANGE_CREATION)) return true;
    return false;
  }
  return (event.mask & InotifyMask(filter) & ~kFolderGoneEvents) != 0;
}

}  // namespace

std::shared_ptr<ChangeNotification> ChangeNotification::Create(const std::filesystem::path& folder, DWORD filter,
                                                               DWORD& error) {
  int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) {
    error = Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS);
    return nullptr;
  }
  if (inotify_add_watch(inotify, folder.c_str(), InotifyMask(filter) | IN_ONLYDIR | IN_EXCL_UNLINK) < 0) {
    error = errno == ENOTDIR ? ERROR_DIRECTORY : Win32ErrorFromErrno(errno, folder, ERROR_FILE_EXISTS);
    close(inotify);
    return nullptr;
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    error = Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS);
    close(inotify);
    return nullptr;
  }
  error = ERROR_SUCCESS;
  return std::shared_ptr<ChangeNotification>(new ChangeNotification(inotify, wake, filter));
}

ChangeNotification::ChangeNotification(int inotify, int wake, DWORD filter)
    : inotify_(inotify), wake_(wake), filter_(filter) {
  watcher_ = std::thread([this] { WatchLoop(); });
}

ChangeNotification::~ChangeNotification() {
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  watcher_.join();
  close(wake_);
  close(inotify_);
}

bool ChangeNotification::ReadEvents(bool& folderGone) {
  alignas(inotify_event) char buffer[16 * 1024];
  bool counts = false;
  for (;;) {
    ssize_t n = read(inotify_, buffer, sizeof buffer);
    if (n <= 0) return counts;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & kFolderGoneEvents) folderGone = true;
      if (Counts(*event, filter_)) counts = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void ChangeNotification::WatchLoop() {
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    bool gone = false;
    bool counts = ReadEvents(gone);
    if (!counts && !gone) continue;
    std::vector<Listener> listeners;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (gone) folderGone_ = true;
      if (signalled_) changedSinceSignal_ = true;
      signalled_ = true;
      for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    changed_.notify_all();
    for (const Listener& listener : listeners) listener();
    if (gone) return;  // nothing more can come
  }
}

bool ChangeNotification::IsSignalled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return signalled_;
}

bool ChangeNotification::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  if (milliseconds == kInfinite) {
    changed_.wait(guard, [this] { return signalled_; });
    return true;
  }
  auto deadline = PlatformClock::RealDeadline(static_cast<ULONGLONG>(milliseconds) * k100nsPerMillisecond);
  return changed_.wait_until(guard, deadline, [this] { return signalled_; });
}

DWORD ChangeNotification::Rearm() {
  std::lock_guard<std::mutex> guard(lock_);
  if (folderGone_) return ERROR_ACCESS_DENIED;
  signalled_ = changedSinceSignal_;
  changedSinceSignal_ = false;
  return ERROR_SUCCESS;
}

int ChangeNotification::AddSignalListener(Listener listener) {
  std::lock_guard<std::mutex> guard(lock_);
  int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ChangeNotification::RemoveSignalListener(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  listeners_.erase(id);
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE FindFirstChangeNotificationW(LPCWSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter) {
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

BOOL FindNextChangeNotification(HANDLE hChangeHandle) {
  std::shared_ptr<ChangeNotification> notification = HandleTable::Get<ChangeNotification>(hChangeHandle);
  if (!notification) return FailWith(ERROR_INVALID_HANDLE);
  DWORD error = notification->Rearm();
  return error == ERROR_SUCCESS ? TRUE : FailWith(error);
}

BOOL FindCloseChangeNotification(HANDLE hChangeHandle) {
  if (!HandleTable::Get<ChangeNotification>(hChangeHandle)) return FailWith(ERROR_INVALID_HANDLE);
  return HandleTable::Close(hChangeHandle);
}

}  // extern "C"
