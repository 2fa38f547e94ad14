#include "platform/win32/kernel32/change_notification_control.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

using ChangeNotifications = testing::TempDrives;

TEST_F(ChangeNotifications, SignalledByACreateAndByARename) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto notification = HandleTable::Get<ChangeNotification>(h);
  ASSERT_NE(notification, nullptr);
  EXPECT_FALSE(notification->IsSignalled());

  HANDLE file = CreateFileW(u"C:\\watched\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Close(file);
  EXPECT_TRUE(notification->Wait(kGenerousMilliseconds));
  ASSERT_TRUE(FindNextChangeNotification(h));

  ASSERT_TRUE(MoveFileW(u"C:\\watched\\new.txt", u"C:\\watched\\renamed.txt"));
  EXPECT_TRUE(notification->Wait(kGenerousMilliseconds));
  ASSERT_TRUE(FindNextChangeNotification(h));
  notification.reset();
  EXPECT_TRUE(FindCloseChangeNotification(h));
  EXPECT_FALSE(FindNextChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ChangeNotifications, AChangeBeforeRearmingIsNotLost) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  auto notification = HandleTable::Get<ChangeNotification>(h);
  WriteHost(C("watched/one.txt"), "1");
  ASSERT_TRUE(notification->Wait(kGenerousMilliseconds));
  // A second change before FindNextChangeNotification: the object must be signalled again after it.
  std::promise<void> seen;
  std::once_flag once;
  notification->AddSignalListener([&] { std::call_once(once, [&] { seen.set_value(); }); });
  WriteHost(C("watched/two.txt"), "2");
  ASSERT_EQ(seen.get_future().wait_for(std::chrono::milliseconds(kGenerousMilliseconds)), std::future_status::ready);
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_TRUE(notification->IsSignalled());
  notification.reset();
  EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotifications, DeletedFolderEndsTheWatch) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  auto notification = HandleTable::Get<ChangeNotification>(h);
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\watched"));
  ASSERT_TRUE(notification->Wait(kGenerousMilliseconds));
  EXPECT_FALSE(FindNextChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  notification.reset();
  EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotifications, Refusals) {
  WriteHost(C("file.txt"), "x");
  struct Case {
    const char16_t* path;
    BOOL subtree;
    DWORD filter;
    DWORD error;
  } cases[] = {
      {u"C:\\missing", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_FILE_NOT_FOUND},
      {u"C:\\no\\missing", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_PATH_NOT_FOUND},
      {u"C:\\file.txt", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY},
      {u"C:\\", FALSE, 0, ERROR_INVALID_PARAMETER},
      {u"C:\\", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_NOT_SUPPORTED},
      {u"C:\\a|b", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFirstChangeNotificationW(c.path, c.subtree, c.filter), INVALID_HANDLE_VALUE) << NarrowUtf16(c.path);
    EXPECT_EQ(GetLastError(), c.error) << NarrowUtf16(c.path);
  }
}

// The inotify instances the process holds.
int InotifyInstances() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == "anon_inode:inotify") ++count;
  }
  return count;
}

bool Signalled(HANDLE h) { return WaitForSingleObject(h, kGenerousMilliseconds) == WAIT_OBJECT_0; }
bool SignalledNow(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// Objects on folders of C:, closed at the end. Settle() waits until every object has been told of
// every change made before it, by changes in a folder of its own that its object sees: one thread
// reads the events of every folder in turn, so once the first such change is seen every earlier
// event has been read, and once a second one made after that is seen all of them have been told.
class SharedNotifications : public testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    sentinel_ = Watch("sentinel", FILE_NOTIFY_CHANGE_FILE_NAME);
  }
  void TearDown() override {
    for (HANDLE h : open_) EXPECT_TRUE(FindCloseChangeNotification(h));
    TempDrives::TearDown();
  }

  HANDLE Watch(const std::string& folder, DWORD filter) {
    std::filesystem::create_directories(C(folder));
    const std::u16string path = u"C:\\" + std::u16string(folder.begin(), folder.end());
    HANDLE h = FindFirstChangeNotificationW(path.c_str(), FALSE, filter);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << folder << ": error " << GetLastError();
    if (h != INVALID_HANDLE_VALUE) open_.push_back(h);
    return h;
  }
  void CloseObject(HANDLE h) {
    std::erase(open_, h);
    EXPECT_TRUE(FindCloseChangeNotification(h));
  }
  void CloseAll() {
    for (HANDLE h : open_) EXPECT_TRUE(FindCloseChangeNotification(h));
    open_.clear();
  }
  void Settle() {
    for (int round = 0; round < 2; ++round) {
      WriteHost(C("sentinel/" + std::to_string(settles_++)), "");
      ASSERT_TRUE(Signalled(sentinel_));
      ASSERT_TRUE(FindNextChangeNotification(sentinel_));
    }
  }

 private:
  std::vector<HANDLE> open_;
  HANDLE sentinel_ = nullptr;
  int settles_ = 0;
};

// More objects than a user may have inotify instances (128 by default), two on each folder.
TEST_F(SharedNotifications, ManyObjectsShareOneInstanceAndAChangeSignalsOnlyItsFolder) {
  constexpr int kFolders = 150;
  std::vector<std::array<HANDLE, 2>> objects;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "w" + std::to_string(i);
    objects.push_back({Watch(folder, FILE_NOTIFY_CHANGE_FILE_NAME),
                       Watch(folder, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)});
  }
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(InotifyInstances(), 1);

  for (int changed : {0, kFolders / 2, kFolders - 1}) {
    WriteHost(C("w" + std::to_string(changed) + "/new.txt"), "");
    for (HANDLE h : objects[changed]) ASSERT_TRUE(Signalled(h)) << changed;
    Settle();
    for (int i = 0; i < kFolders; ++i)
      for (HANDLE h : objects[i])
        EXPECT_EQ(SignalledNow(h), i == changed) << "folder " << i << ", change in " << changed;
    for (HANDLE h : objects[changed]) ASSERT_TRUE(FindNextChangeNotification(h));
  }

  // The last object closed ends the instance; the next one makes it again.
  CloseAll();
  EXPECT_EQ(InotifyInstances(), 0);
  HANDLE again = Watch("w0", FILE_NOTIFY_CHANGE_FILE_NAME);
  EXPECT_EQ(InotifyInstances(), 1);
  WriteHost(C("w0/again.txt"), "");
  EXPECT_TRUE(Signalled(again));
}

// inotify gives both objects one watch descriptor: neither may take the other's events away.
TEST_F(SharedNotifications, ObjectsOnOneFolderKeepTheirOwnFiltersAndOutliveEachOther) {
  std::filesystem::create_directories(C("shared"));
  WriteHost(C("shared/existing.txt"), "");
  HANDLE names = Watch("shared", FILE_NOTIFY_CHANGE_DIR_NAME);
  HANDLE writes = Watch("shared", FILE_NOTIFY_CHANGE_LAST_WRITE);

  std::filesystem::create_directory(C("shared/sub"));
  ASSERT_TRUE(Signalled(names));
  Settle();
  EXPECT_FALSE(SignalledNow(writes)) << "a new folder is no write";
  ASSERT_TRUE(FindNextChangeNotification(names));

  WriteHost(C("shared/existing.txt"), "more");
  ASSERT_TRUE(Signalled(writes));
  Settle();
  EXPECT_FALSE(SignalledNow(names)) << "a write is no folder name";
  ASSERT_TRUE(FindNextChangeNotification(writes));

  CloseObject(names);
  WriteHost(C("shared/existing.txt"), "again");
  EXPECT_TRUE(Signalled(writes));
  EXPECT_TRUE(FindNextChangeNotification(writes)) << "the folder is still there: " << GetLastError();
}

TEST_F(SharedNotifications, DeletingAFolderSignalsEveryObjectOnIt) {
  const HANDLE objects[] = {Watch("doomed", FILE_NOTIFY_CHANGE_FILE_NAME),
                            Watch("doomed", FILE_NOTIFY_CHANGE_LAST_WRITE),
                            Watch("doomed", FILE_NOTIFY_CHANGE_ATTRIBUTES)};
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\doomed"));
  for (HANDLE h : objects) {
    ASSERT_TRUE(Signalled(h));
    EXPECT_FALSE(FindNextChangeNotification(h));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // A folder made again under the name is watched afresh.
  HANDLE again = Watch("doomed", FILE_NOTIFY_CHANGE_FILE_NAME);
  WriteHost(C("doomed/new.txt"), "");
  EXPECT_TRUE(Signalled(again));
  EXPECT_TRUE(FindNextChangeNotification(again));
}

// Holds the watcher thread in a listener of `object`, from the object's next signal until
// Release() or the end of the hold, whatever failed meanwhile.
class WatcherHold {
 public:
  explicit WatcherHold(HANDLE object) {
    std::shared_future<void> released = state_->release.get_future().share();
    HandleTable::Get<ChangeNotification>(object)->AddSignalListener([state = state_, released] {
      std::call_once(state->heldOnce, [&] {
        state->held.set_value();
        released.wait();
      });
    });
  }
  ~WatcherHold() { Release(); }

  bool WaitHeld() {
    return state_->held.get_future().wait_for(std::chrono::milliseconds(kGenerousMilliseconds)) ==
           std::future_status::ready;
  }
  void Release() {
    std::call_once(state_->releaseOnce, [this] { state_->release.set_value(); });
  }

 private:
  struct State {
    std::once_flag heldOnce, releaseOnce;
    std::promise<void> held, release;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(SharedNotifications, EventsTheKernelDroppedSignalEveryObject) {
  int queueLimit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
  if (queueLimit <= 0 || queueLimit > 200000) GTEST_SKIP() << "inotify queue limit " << queueLimit;
  HANDLE busy = Watch("busy", FILE_NOTIFY_CHANGE_DIR_NAME);
  HANDLE quiet = Watch("quiet", FILE_NOTIFY_CHANGE_LAST_WRITE);

  WatcherHold hold(busy);
  std::filesystem::create_directory(C("busy/first"));
  ASSERT_TRUE(hold.WaitHeld());
  // Two events a round, more than the queue holds, while nothing reads it.
  const std::string flood = C("busy/flood").string();
  for (int round = 0; round <= queueLimit / 2; ++round) {
    ASSERT_EQ(mkdir(flood.c_str(), 0755), 0);
    ASSERT_EQ(rmdir(flood.c_str()), 0);
  }
  hold.Release();
  EXPECT_TRUE(Signalled(quiet)) << "nothing changed in its folder, but a change there may have been dropped";
}

// The listener runs with no lock held: it may close its own object, the process's last, which ends
// the watcher from its own thread.
TEST_F(ChangeNotifications, AListenerMayCloseTheLastObject) {
  std::filesystem::create_directories(C("watched"));
  HANDLE h = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Closing {
    std::once_flag once;
    std::promise<bool> closed;
  };
  auto closing = std::make_shared<Closing>();
  HandleTable::Get<ChangeNotification>(h)->AddSignalListener([h, closing] {
    std::call_once(closing->once, [&] { closing->closed.set_value(FindCloseChangeNotification(h) != FALSE); });
  });
  WriteHost(C("watched/new.txt"), "");
  std::future<bool> closed = closing->closed.get_future();
  ASSERT_EQ(closed.wait_for(std::chrono::milliseconds(kGenerousMilliseconds)), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  EXPECT_EQ(InotifyInstances(), 0);

  HANDLE again = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  WriteHost(C("watched/second.txt"), "");
  EXPECT_EQ(WaitForSingleObject(again, kGenerousMilliseconds), WAIT_OBJECT_0);
  EXPECT_TRUE(FindCloseChangeNotification(again));
}

}  // namespace
}  // namespace platform::win32
