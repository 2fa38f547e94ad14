// The process's one inotify instance and the one thread that reads it, shared by every folder
// watch of the process. Linux gives each user only a few inotify instances
// (fs.inotify.max_user_instances, often 128, counted over all of the user's processes), so an
// instance per watch would let a peer that asks for many folder watches use up the machine's.
//
// The watcher exists while someone holds it: Shared() makes it on first use, and the last holder
// letting go closes the instance and ends the thread (also at process exit, when the handle table
// lets go of the notification objects still open).
//
// inotify gives one watch descriptor per watched folder and instance, and adding a folder again
// gives the same descriptor and replaces its event mask. So the watcher keeps every watch of a
// descriptor, widens the descriptor's mask (IN_MASK_ADD) and never narrows it: the events that do
// not count for a watch are dropped here. The descriptor is removed with its last watch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "../../base/windows_types.h"

namespace platform::win32 {

// What happened to one watch's folder since it was last told.
struct FolderChange {
  bool changed = false;  // an event that counts for the watch, or events the kernel had to drop
  bool gone = false;     // the folder was deleted, moved or unmounted
};

// The inotify events that count for one watch, for entries that are files and for entries that
// are folders (IN_ISDIR), so that a watch of file names alone does not count a new subfolder.
struct WatchInterest {
  uint32_t onFiles = 0;
  uint32_t onFolders = 0;
};

class InotifyWatcher {
 public:
  // Runs on the watcher thread with no lock of the watcher held, so it may call back into the
  // watcher (end its own watch or others). It should not block: every watch waits meanwhile.
  using Sink = std::function<void(const FolderChange&)>;

  // The process's watcher, or null with the Win32 error of making it.
  static std::shared_ptr<InotifyWatcher> Shared(DWORD& error);
  ~InotifyWatcher();
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // Starts watching `folder` (an existing host folder): the id of the watch, or 0 with the Win32
  // error (ERROR_DIRECTORY for a file, ERROR_NO_SYSTEM_RESOURCES when the user's inotify watches
  // are used up).
  int Watch(const std::filesystem::path& folder, WatchInterest interest, Sink sink, DWORD& error);
  // Ends a watch; its sink may still be running, or be called once more, on the watcher thread.
  void Unwatch(int id);

 private:
  class Core;
  InotifyWatcher(std::shared_ptr<Core> core, std::thread thread);

  // Shared with the thread, which may outlive this object when the last holder lets go on it.
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace platform::win32
