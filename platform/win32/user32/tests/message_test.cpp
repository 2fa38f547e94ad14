#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/platform_clock.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/time_services.h"
#include "platform/win32/user32/message_wait.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/timer.h"
#include "platform/win32/user32/thread_queue.h"
#include "platform/win32/user32/window_station_client.h"

using namespace user32_test;
using platform::PlatformClock;

namespace {

class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(double scale) : previous_(PlatformClock::TimeScale()) { PlatformClock::SetTimeScale(scale); }
  ~ScopedTimeScale() { PlatformClock::SetTimeScale(previous_); }

 private:
  double previous_;
};

// Waits (without sleeping) until platform time has advanced by `ms`.
void WaitPlatformMs(ULONGLONG ms) {
  ULONGLONG until = PlatformClock::MonotonicMilliseconds() + ms;
  while (PlatformClock::MonotonicMilliseconds() < until) std::this_thread::yield();
}

template <class Condition>
bool WaitFor(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Serves whatever is there, then ends.
void DrainOnce() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(PostMessageTest, PostedInOrderAndQuitAfterThem) {
  HWND hwnd = MakeWindow(nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 1, 0));
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 2, 2, 0));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 3, 0));
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 4, 4, 0));

  std::vector<std::pair<HWND, UINT>> got;
  MSG msg;
  BOOL more;
  while ((more = GetMessageW(&msg, nullptr, 0, 0)) > 0) got.emplace_back(msg.hwnd, msg.message);
  std::vector<std::pair<HWND, UINT>> expected = {
      {hwnd, WM_USER + 1}, {hwnd, WM_USER + 2}, {nullptr, WM_USER + 3}, {nullptr, WM_USER + 4}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(more, FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit request was taken
  DestroyWindow(hwnd);
}

TEST(PostMessageTest, PeekFiltersByWindowAndRange) {
  HWND a = MakeWindow(nullptr);
  HWND b = MakeWindow(nullptr);
  struct Case {
    const char* what;
    HWND filter;
    UINT first, last;
    std::vector<UINT> expected;  // in the order they come out
  };
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  const Case cases[] = {
      {"everything", nullptr, 0, 0, {WM_USER, WM_USER + 1, WM_APP}},
      {"window a", a, 0, 0, {WM_USER}},
      {"thread messages", threadOnly, 0, 0, {WM_APP}},
      {"range", nullptr, WM_USER + 1, WM_APP, {WM_USER + 1, WM_APP}},
      {"window b outside range", b, WM_APP, WM_APP, {}},
  };
  for (const Case& c : cases) {
    PostMessageW(a, WM_USER, 0, 0);
    PostMessageW(b, WM_USER + 1, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    MSG msg;
    ASSERT_EQ(PeekMessageW(&msg, c.filter, c.first, c.last, PM_NOREMOVE), !c.expected.empty()) << c.what;
    std::vector<UINT> got;
    while (PeekMessageW(&msg, c.filter, c.first, c.last, PM_REMOVE)) got.push_back(msg.message);
    EXPECT_EQ(got, c.expected) << c.what;
    DrainOnce();
  }
  DestroyWindow(a);
  SetLastError(0);
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, a, 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(b);
}

TEST(SendMessageTest, CrossThreadSendRunsOnTheReceiverInsideItsPump) {
  std::atomic<bool> pumping{false};
  std::atomic<bool> ranOutsidePump{false};
  std::atomic<DWORD> procThread{0};
  Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER) return std::nullopt;
    procThread = GetCurrentThreadId();
    if (!pumping) ranOutsidePump = true;
    return static_cast<LRESULT>(wParam) + 1;
  };
  WindowThread receiver([&] { return MakeWindow(&handler); },
                        [&] {
                          pumping = true;
                          Pump();
                        });
  std::promise<void> sending;
  LRESULT result = 0;
  std::thread sender([&] {
    sending.set_value();
    result = SendMessageW(receiver.Hwnd(), WM_USER, 41, 0);
  });
  sending.get_future().wait();
  receiver.Release();
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(procThread, receiver.ThreadId());
  EXPECT_FALSE(ranOutsidePump);
  receiver.Quit();
}

TEST(SendMessageTest, WaitingSenderServesMessagesSentToIt) {
  struct Case {
    const char* what;
    bool useTimeoutCall;
    UINT flags;
    double scale;     // raised where the inner send is meant to time out
    LRESULT expected;
  };
  const Case cases[] = {
      {"SendMessageW", false, 0, 1.0, 700},
      {"SMTO_NORMAL", true, SMTO_NORMAL, 1.0, 700},
      {"SMTO_BLOCK serves nothing", true, SMTO_BLOCK, 1000.0, -1},
  };
  for (const Case& c : cases) {
    ScopedTimeScale scale(c.scale);
    std::atomic<DWORD> servedOn{0};
    Handler mine = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_USER + 1) return std::nullopt;
      servedOn = GetCurrentThreadId();
      return 7;
    };
    HWND own = MakeWindow(&mine);
    Handler theirs = [own](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_USER) return std::nullopt;
      DWORD_PTR inner = 0;
      if (!SendMessageTimeoutW(own, WM_USER + 1, 0, 0, SMTO_NORMAL, 60000, &inner)) return -1;
      return static_cast<LRESULT>(inner) * 100;
    };
    auto other = WindowThread::Pumping([&] { return MakeWindow(&theirs); });
    LRESULT result = 0;
    if (c.useTimeoutCall) {
      DWORD_PTR answer = 0;
      ASSERT_TRUE(SendMessageTimeoutW(other->Hwnd(), WM_USER, 0, 0, c.flags, 0x7FFFFFFF, &answer)) << c.what;
      result = static_cast<LRESULT>(answer);
    } else {
      result = SendMessageW(other->Hwnd(), WM_USER, 0, 0);
    }
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(servedOn, c.expected == -1 ? 0u : GetCurrentThreadId()) << c.what;
    other->Quit();
    DrainOnce();  // a withdrawn inner send is never served later
    EXPECT_EQ(servedOn, c.expected == -1 ? 0u : GetCurrentThreadId()) << c.what;
    DestroyWindow(own);
  }
}

// Counts WM_USER.
struct CountingHandler {
  std::atomic<int> delivered{0};
  Handler handler = [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) ++delivered;
    return std::nullopt;
  };
};

TEST(SendMessageTest, GivesUpOnAThreadThatNeverPumps) {
  struct Case {
    const char* what;
    UINT flags;
    UINT timeoutMs;
    bool letItHang;  // let the receiver go without pumping long enough to count as hung
  };
  const Case cases[] = {
      {"time-out", SMTO_NORMAL, 5000, false},
      // Without the abort this would wait for weeks of platform time.
      {"abort if hung", SMTO_ABORTIFHUNG, 0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    ScopedTimeScale scale(1000.0);
    CountingHandler counting;
    WindowThread receiver([&] { return MakeWindow(&counting.handler); }, DrainOnce);
    if (c.letItHang) WaitPlatformMs(platform::win32::user32::ThreadQueue::kHungAfterMs + 1);
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(receiver.Hwnd(), WM_USER, 0, 0, c.flags, c.timeoutMs, &result), 0) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT) << c.what;
    EXPECT_EQ(result, 99u) << c.what;
    receiver.Join();
    EXPECT_EQ(counting.delivered, 0) << c.what << ": a message given up on must not be delivered afterwards";
  }
}

TEST(SendMessageTest, SenderFailsWhenTheReceiverThreadEnds) {
  CountingHandler counting;
  WindowThread receiver([&] { return MakeWindow(&counting.handler); }, [] {});
  std::promise<void> sending;
  LRESULT result = -5;
  DWORD error = 0;
  std::thread sender([&] {
    sending.set_value();
    result = SendMessageW(receiver.Hwnd(), WM_USER, 0, 0);
    error = GetLastError();
  });
  sending.get_future().wait();
  receiver.Join();
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(counting.delivered, 0);
}

TEST(MessageWaitTest, EndsForTheObjectOrTheKindsAskedForOnly) {
  enum class Before { kNothing, kPost, kSetEvent, kTimer };
  enum class Ends { kObject, kQueue, kTimeout };
  struct Case {
    const char* what;
    UINT wakeMask;
    Before before;
    bool sendWhileWaiting;  // another thread sends to the waiter's window and waits for the answer
    DWORD timeoutMs;
    double scale;
    Ends expected;
  };
  const Case cases[] = {
      {"a message sent while waiting", QS_SENDMESSAGE, Before::kPost, true, 60000, 1.0, Ends::kQueue},
      {"posted message not asked for", QS_SENDMESSAGE, Before::kPost, false, 5000, 1000.0, Ends::kTimeout},
      {"posted message asked for", QS_POSTMESSAGE, Before::kPost, false, INFINITE, 1.0, Ends::kQueue},
      {"the object signalled", QS_SENDMESSAGE, Before::kSetEvent, false, INFINITE, 1.0, Ends::kObject},
      {"a timer coming due", QS_TIMER, Before::kTimer, false, INFINITE, 1000.0, Ends::kQueue},
      {"time-out", QS_ALLINPUT, Before::kNothing, false, 5000, 1000.0, Ends::kTimeout},
  };
  for (const Case& c : cases) {
    ScopedTimeScale scale(c.scale);
    std::atomic<DWORD> servedOn{0};
    Handler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_USER) return std::nullopt;
      servedOn = GetCurrentThreadId();
      return 42;
    };
    HWND own = MakeWindow(&handler);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (c.before == Before::kPost) {
      ASSERT_TRUE(PostMessageW(own, WM_USER + 1, 0, 0)) << c.what;
    }
    if (c.before == Before::kSetEvent) SetEvent(event);
    if (c.before == Before::kTimer) SetTimer(own, 3, 100, nullptr);
    std::atomic<LRESULT> answer{0};
    std::thread sender;
    if (c.sendWhileWaiting) {
      sender = std::thread([&] { answer = SendMessageW(own, WM_USER, 0, 0); });
    }

    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &event, c.timeoutMs, c.wakeMask, 0);
    const DWORD expected = c.expected == Ends::kObject  ? WAIT_OBJECT_0
                           : c.expected == Ends::kQueue ? WAIT_OBJECT_0 + 1
                                                        : WAIT_TIMEOUT;
    EXPECT_EQ(woken, expected) << c.what;
    EXPECT_EQ(servedOn, 0u) << c.what << ": nothing is served inside the wait";
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE)) << c.what;
    if (c.sendWhileWaiting) {
      sender.join();
      EXPECT_EQ(servedOn, GetCurrentThreadId()) << c.what;
      EXPECT_EQ(answer, 42) << c.what;
    }
    if (c.before == Before::kPost) {
      ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << c.what << ": the posted message stays";
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1)) << c.what;
    }
    KillTimer(own, 3);
    DrainOnce();
    CloseHandle(event);
    DestroyWindow(own);
  }
}

std::atomic<int> g_procTicks{0};
HWND g_procHwnd = reinterpret_cast<HWND>(1);
VOID CALLBACK CountingTimerProc(HWND hwnd, UINT message, UINT_PTR, DWORD) {
  if (message == WM_TIMER) ++g_procTicks;
  g_procHwnd = hwnd;
}

TEST(TimerTest, WindowAndProcedureTimersFireUnderARaisedTimeScale) {
  ScopedTimeScale scale(1000.0);
  int windowTicks = 0;
  Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_TIMER && wParam == 5) ++windowTicks;
    return std::nullopt;
  };
  HWND hwnd = MakeWindow(&handler);
  EXPECT_EQ(SetTimer(hwnd, 5, 1000, nullptr), 5u);
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 2000, CountingTimerProc);
  ASSERT_NE(threadTimer, 0u);
  MSG msg;
  while ((windowTicks < 3 || g_procTicks < 3) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_GE(windowTicks, 3);
  EXPECT_GE(g_procTicks, 3);
  EXPECT_EQ(g_procHwnd, nullptr);
  EXPECT_TRUE(KillTimer(hwnd, 5));
  EXPECT_TRUE(KillTimer(nullptr, threadTimer));
  EXPECT_FALSE(KillTimer(hwnd, 5));
  DestroyWindow(hwnd);
}

TEST(TimerTest, OnePendingPerTimerAfterPostedMessages) {
  HWND hwnd = MakeWindow(nullptr);
  {
    ScopedTimeScale scale(1000.0);
    ASSERT_EQ(SetTimer(hwnd, 1, 10000, nullptr), 1u);
    WaitPlatformMs(50000);  // five periods pass without pumping
  }
  // Back at real speed, no further period ends during the checks below.
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  EXPECT_TRUE(KillTimer(hwnd, 1));
  {
    ScopedTimeScale scale(1000.0);
    WaitPlatformMs(30000);
  }
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(hwnd);
}

TEST(TimerTest, RefusedTimers) {
  auto other = WindowThread::Pumping([] { return MakeWindow(nullptr); });
  HWND dead = MakeWindow(nullptr);
  DestroyWindow(dead);
  struct Case {
    HWND hwnd;
    DWORD error;
  };
  const Case cases[] = {{other->Hwnd(), ERROR_ACCESS_DENIED}, {dead, ERROR_INVALID_WINDOW_HANDLE}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(SetTimer(c.hwnd, 1, 100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  other->Quit();
}

std::atomic<int> g_forgedCalls{0};
VOID CALLBACK ForgedTimerProc(HWND, UINT, UINT_PTR, DWORD) { ++g_forgedCalls; }

TEST(TimerTest, PostedTimerMessageCannotChooseCodeToRun) {
  HWND hwnd = MakeWindow(nullptr);
  ASSERT_TRUE(PostMessageW(hwnd, WM_TIMER, 9, reinterpret_cast<LPARAM>(ForgedTimerProc)));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_forgedCalls, 0);
  DestroyWindow(hwnd);
}

// True when reading one byte at `p` faults (the kernel reports EFAULT instead of crashing).
bool Inaccessible(const void* p) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  bool faulted = write(fds[1], p, 1) < 0 && errno == EFAULT;
  close(fds[0]);
  close(fds[1]);
  return faulted;
}

TEST(CopyDataTest, ReceiverGetsACopyValidOnlyDuringTheCall) {
  for (bool otherThread : {false, true}) {
    const COPYDATASTRUCT* seenHeader = nullptr;
    const char* seenData = nullptr;
    std::string seenText;
    ULONG_PTR seenTag = 0;
    Handler handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_COPYDATA) return std::nullopt;
      seenHeader = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      seenData = static_cast<char*>(seenHeader->lpData);
      seenText.assign(seenData, seenHeader->cbData);
      seenTag = seenHeader->dwData;
      static_cast<char*>(seenHeader->lpData)[0] = 'X';  // must not reach the sender's buffer
      return 1234;
    };
    std::unique_ptr<WindowThread> thread;
    HWND hwnd = nullptr;
    if (otherThread) {
      thread = WindowThread::Pumping([&] { return MakeWindow(&handler); });
      hwnd = thread->Hwnd();
    } else {
      hwnd = MakeWindow(&handler);
    }
    char buffer[] = "payload bytes";
    COPYDATASTRUCT cds{42, sizeof buffer, buffer};
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1234) << otherThread;
    EXPECT_EQ(seenText, std::string(buffer, sizeof buffer)) << otherThread;
    EXPECT_EQ(seenTag, 42u);
    EXPECT_NE(seenHeader, &cds);
    EXPECT_NE(seenData, buffer);
    EXPECT_EQ(buffer[0], 'p');
    EXPECT_TRUE(Inaccessible(seenData)) << otherThread;
    EXPECT_TRUE(Inaccessible(seenHeader)) << otherThread;

    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    if (thread) {
      thread->Quit();
    } else {
      DestroyWindow(hwnd);
    }
  }
}

struct BroadcastCounts {
  UINT message = 0;
  std::atomic<int> received{0};
  std::atomic<WPARAM> lastWParam{0};
  Handler handler = [this](HWND, UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (m != message) return std::nullopt;
    ++received;
    lastWParam = wParam;
    return static_cast<LRESULT>(wParam) + 1;
  };
};

TEST(BroadcastTest, ReachesTopLevelWindowsOfEveryThreadButNotMessageOnlyWindows) {
  UINT message = RegisterWindowMessageW(u"TestBroadcast");
  BroadcastCounts a, b, messageOnly;
  a.message = b.message = messageOnly.message = message;
  auto first = WindowThread::Pumping([&] {
    MakeWindow(&messageOnly.handler, u"", HWND_MESSAGE);
    return MakeWindow(&a.handler);
  });
  auto second = WindowThread::Pumping([&] { return MakeWindow(&b.handler); });

  SendMessageW(HWND_BROADCAST, message, 5, 0);
  EXPECT_EQ(a.received, 1);
  EXPECT_EQ(b.received, 1);

  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, message, 6, 0));
  EXPECT_TRUE(WaitFor([&] { return a.received == 2 && b.received == 2; }));
  EXPECT_EQ(a.lastWParam, 6u);
  EXPECT_EQ(messageOnly.received, 0);
  first->Quit();
  second->Quit();
}

TEST(BroadcastTest, StationBroadcastCollectsAnswersAndCopiesData) {
  using platform::win32::user32::BroadcastAnswer;
  using platform::win32::user32::CarriedData;
  struct Header {
    DWORD size;
    DWORD type;
  };
  std::atomic<const Header*> seenAt{nullptr};
  std::atomic<DWORD> seenType{0};
  Handler answering = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_DEVICECHANGE) return std::nullopt;
    auto* header = reinterpret_cast<const Header*>(lParam);
    seenAt = header;
    seenType = header->type;
    return static_cast<LRESULT>(wParam) + 1;
  };
  auto pumping = WindowThread::Pumping([&] { return MakeWindow(&answering); });
  WindowThread hung([] { return MakeWindow(nullptr); }, [] {});
  auto messageOnly = WindowThread::Pumping([&] { return MakeWindow(&answering, u"", HWND_MESSAGE); });

  {
    ScopedTimeScale scale(1000.0);
    WaitPlatformMs(platform::win32::user32::ThreadQueue::kHungAfterMs + 1);  // the silent thread now counts as hung
  }
  Header header{sizeof(Header), 2};
  std::vector<BroadcastAnswer> answers = platform::win32::user32::SendToTopLevelWindows(
      WM_DEVICECHANGE, 0x8000, 0, false, true, 60000, CarriedData{&header, sizeof header, UserDataPlain});
  ASSERT_EQ(answers.size(), 2u);
  for (const BroadcastAnswer& answer : answers) {
    if (answer.hwnd == pumping->Hwnd()) {
      EXPECT_TRUE(answer.answered);
      EXPECT_EQ(answer.result, 0x8001);
    } else {
      EXPECT_EQ(answer.hwnd, hung.Hwnd());
      EXPECT_FALSE(answer.answered);
    }
  }
  EXPECT_EQ(seenType, 2u);
  EXPECT_NE(seenAt.load(), &header);
  pumping->Quit();
  messageOnly->Quit();
}

}  // namespace
