#include "inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "../../base/winerror.h"
#include "errno_mapping.h"

namespace platform::win32 {
namespace {

constexpr uint32_t kFolderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Every watch learns that its folder went; IN_UNMOUNT and IN_IGNORED come without asking.
constexpr uint32_t kAlwaysWatched = IN_DELETE_SELF | IN_MOVE_SELF;
// A folder that is there already shares its descriptor and widens its mask instead of replacing it.
constexpr uint32_t kWatchFlags = IN_ONLYDIR | IN_EXCL_UNLINK | IN_MASK_ADD;

bool Counts(const inotify_event& event, const WatchInterest& interest) {
  uint32_t counting = (event.mask & IN_ISDIR) ? interest.onFolders : interest.onFiles;
  return (event.mask & counting & ~kFolderGoneEvents) != 0;
}

DWORD WatchError(int error, const std::filesystem::path& folder) {
  if (error == ENOTDIR) return ERROR_DIRECTORY;  // IN_ONLYDIR refused a file
  // inotify_add_watch says ENOSPC when the user's watches (fs.inotify.max_user_watches) are used
  // up: no disk is full.
  if (error == ENOSPC) return ERROR_NO_SYSTEM_RESOURCES;
  return Win32ErrorFromErrno(error, folder, ERROR_FILE_EXISTS);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The watcher while someone holds it.
struct SharedWatcher {
  std::mutex lock;
  std::weak_ptr<InotifyWatcher> current;
};

SharedWatcher& TheSharedWatcher() {
  static SharedWatcher shared;
  return shared;
}

}  // namespace

// The instance, the watches and the thread's loop. The thread holds the core, so that the watcher
// may go (the last holder letting go on the thread itself) while the thread finishes its round.
class InotifyWatcher::Core {
 public:
  Core(int inotify, int wake) : inotify_(inotify), wake_(wake) {}
  ~Core() { CloseDescriptors(); }

  int Watch(const std::filesystem::path& folder, WatchInterest interest, Sink sink, DWORD& error);
  void Unwatch(int id);
  void Run();
  // The thread ends after the round it is in; it touches neither descriptor after that.
  void RequestStop();
  void CloseDescriptors();

 private:
  struct Watched {
    int descriptor;  // -1 once the kernel ended it (IN_IGNORED)
    WatchInterest interest;
    Sink sink;
  };
  struct Delivery {
    Sink sink;
    FolderChange change;
  };

  void ReadAndDeliver();
  // What each watch is to be told about the events read.
  std::vector<Delivery> Route(const char* events, size_t size);
  void NoteOverflow(std::map<int, FolderChange>& changes) const;
  void ForgetDescriptor(std::map<int, std::vector<int>>::iterator descriptor);

  int inotify_;
  int wake_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::map<int, Watched> watches_;               // by watch id
  std::map<int, std::vector<int>> descriptors_;  // watch ids by inotify watch descriptor
  int nextWatch_ = 1;
};

int InotifyWatcher::Core::Watch(const std::filesystem::path& folder, WatchInterest interest, Sink sink, DWORD& error) {
  std::lock_guard<std::mutex> guard(lock_);
  // Under the lock, so that the thread never meets a descriptor whose watch is not noted yet.
  int descriptor =
      inotify_add_watch(inotify_, folder.c_str(), interest.onFiles | interest.onFolders | kAlwaysWatched | kWatchFlags);
  if (descriptor < 0) {
    error = WatchError(errno, folder);
    return 0;
  }
  int id = nextWatch_++;
  watches_.emplace(id, Watched{descriptor, interest, std::move(sink)});
  descriptors_[descriptor].push_back(id);
  error = ERROR_SUCCESS;
  return id;
}

void InotifyWatcher::Core::Unwatch(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto watch = watches_.find(id);
  if (watch == watches_.end()) return;
  int descriptor = watch->second.descriptor;
  watches_.erase(watch);
  if (descriptor < 0) return;
  auto users = descriptors_.find(descriptor);
  std::erase(users->second, id);
  if (!users->second.empty()) return;
  descriptors_.erase(users);
  // The kernel hands out descriptors in turn, so the number is not given again soon and the
  // IN_IGNORED this causes finds no watch.
  inotify_rm_watch(inotify_, descriptor);
}

void InotifyWatcher::Core::Run() {
  while (!stopping_) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stopping_ || fds[1].revents) return;
    if (fds[0].revents) ReadAndDeliver();
  }
}

void InotifyWatcher::Core::ReadAndDeliver() {
  alignas(inotify_event) char buffer[16 * 1024];
  ssize_t n = read(inotify_, buffer, sizeof buffer);
  if (n <= 0) return;
  // Outside the lock: a sink may end watches, its own among them.
  for (const Delivery& delivery : Route(buffer, static_cast<size_t>(n))) delivery.sink(delivery.change);
}

std::vector<InotifyWatcher::Core::Delivery> InotifyWatcher::Core::Route(const char* events, size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<int, FolderChange> changes;
  for (size_t at = 0; at < size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    at += sizeof(inotify_event) + event->len;
    if (event->mask & IN_Q_OVERFLOW) {
      NoteOverflow(changes);
      continue;
    }
    auto users = descriptors_.find(event->wd);
    if (users == descriptors_.end()) continue;
    for (int id : users->second) {
      FolderChange& change = changes[id];
      if (event->mask & kFolderGoneEvents) change.gone = true;
      if (Counts(*event, watches_.at(id).interest)) change.changed = true;
    }
    if (event->mask & IN_IGNORED) ForgetDescriptor(users);
  }
  std::vector<Delivery> deliveries;
  for (const auto& [id, change] : changes)
    if (change.changed || change.gone) deliveries.push_back({watches_.at(id).sink, change});
  return deliveries;
}

// The kernel dropped events: any watch may have missed a change, so every watch is told of one.
void InotifyWatcher::Core::NoteOverflow(std::map<int, FolderChange>& changes) const {
  for (const auto& [id, watched] : watches_) changes[id].changed = true;
}

void InotifyWatcher::Core::ForgetDescriptor(std::map<int, std::vector<int>>::iterator descriptor) {
  for (int id : descriptor->second) watches_.at(id).descriptor = -1;
  descriptors_.erase(descriptor);
}

void InotifyWatcher::Core::RequestStop() {
  stopping_ = true;
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void InotifyWatcher::Core::CloseDescriptors() {
  CloseIfOpen(inotify_);
  CloseIfOpen(wake_);
}

std::shared_ptr<InotifyWatcher> InotifyWatcher::Shared(DWORD& error) {
  SharedWatcher& shared = TheSharedWatcher();
  std::lock_guard<std::mutex> guard(shared.lock);
  error = ERROR_SUCCESS;
  if (std::shared_ptr<InotifyWatcher> watcher = shared.current.lock()) return watcher;

  int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) {
    error = Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS);
    return nullptr;
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    error = Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS);
    close(inotify);
    return nullptr;
  }
  auto core = std::make_shared<Core>(inotify, wake);
  std::thread thread;
  try {
    thread = std::thread([core] { core->Run(); });
  } catch (const std::system_error&) {
    error = ERROR_NO_SYSTEM_RESOURCES;
    return nullptr;
  }
  std::shared_ptr<InotifyWatcher> watcher(new InotifyWatcher(std::move(core), std::move(thread)));
  shared.current = watcher;
  return watcher;
}

InotifyWatcher::InotifyWatcher(std::shared_ptr<Core> core, std::thread thread)
    : core_(std::move(core)), thread_(std::move(thread)) {}

InotifyWatcher::~InotifyWatcher() {
  core_->RequestStop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a sink let go of the last hold: the thread ends when the sink returns
  } else {
    thread_.join();
  }
  core_->CloseDescriptors();
}

int InotifyWatcher::Watch(const std::filesystem::path& folder, WatchInterest interest, Sink sink, DWORD& error) {
  return core_->Watch(folder, interest, std::move(sink), error);
}

void InotifyWatcher::Unwatch(int id) { core_->Unwatch(id); }

}  // namespace platform::win32
