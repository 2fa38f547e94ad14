// Hooks, hot keys and accelerators: low-level hooks that see (and may swallow) the computer's
// input before it is routed, the in-process hooks around messages and window changes, hot keys
// taken out of the input, and accelerator tables turned into commands. The windows live on
// pumping threads of their own; each step of the scripted user waits until its input was handled.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/accelerators.h"
#include "platform/win32/user32/hooks.h"
#include "platform/win32/user32/hot_keys.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/keyboard_layout.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/window_activation.h"
#include "platform/win32/user32/window_position.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "testkit/scripted_user.h"

namespace {

using tdlink::testing::ScriptedUser;
using user32_test::Handler;
using user32_test::WindowThread;

struct HeardMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// What one thread's windows heard, guarded for the test's thread to read.
class Heard {
 public:
  void Add(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(HeardMessage{message, wParam, lParam});
  }
  std::vector<HeardMessage> Of(UINT message) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<HeardMessage> some;
    for (const HeardMessage& s : seen_) {
      if (s.message == message) some.push_back(s);
    }
    return some;
  }
  std::u16string Characters() {
    std::u16string text;
    for (const HeardMessage& s : Of(WM_CHAR)) text += static_cast<char16_t>(s.wParam);
    return text;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<HeardMessage> seen_;
};

constexpr UINT kRunOnTarget = WM_APP + 40;  // lParam: a std::function<LRESULT()> to run on the window's thread

// Runs `work` on the thread of a Target's window.
LRESULT RunOn(HWND hwnd, std::function<LRESULT()> work) {
  return SendMessageW(hwnd, kRunOnTarget, 0, reinterpret_cast<LPARAM>(&work));
}

// A visible popup in the foreground with the focus, on a thread of its own whose loop runs the
// messages through `accelerators` (when there is a table) before translating them.
class Target {
 public:
  explicit Target(HACCEL accelerators = nullptr) : accelerators_(accelerators) {
    thread_ = std::make_unique<WindowThread>(
        [this] {
          HWND hwnd = user32_test::MakeWindow(&handler_, u"Hook Target", nullptr, WS_POPUP | WS_VISIBLE);
          SetWindowPos(hwnd, HWND_TOP, 100, 100, 300, 200, SWP_NOZORDER);
          SetForegroundWindow(hwnd);
          SetFocus(hwnd);
          return hwnd;
        },
        [this] { Pump(); });
    thread_->Release();
  }
  ~Target() { thread_->Quit(); }
  HWND Hwnd() const { return thread_->Hwnd(); }
  DWORD ThreadId() const { return thread_->ThreadId(); }
  Heard heard;

 private:
  void Pump() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr) heard.Add(msg.message, msg.wParam, msg.lParam);  // thread messages
      if (accelerators_ != nullptr && TranslateAcceleratorW(Hwnd(), accelerators_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  HACCEL accelerators_;
  Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == kRunOnTarget) return (*reinterpret_cast<std::function<LRESULT()>*>(lParam))();
    heard.Add(message, wParam, lParam);
    return std::nullopt;
  };
  std::unique_ptr<WindowThread> thread_;
};

// ---- low-level hooks ----

struct LowLevelCall {
  WPARAM message;
  KBDLLHOOKSTRUCT key;
  MSLLHOOKSTRUCT mouse;
};

// The hooks' procedures have no context: they reach the test through these.
std::mutex g_lock;
std::vector<LowLevelCall> g_calls;
std::function<bool(WPARAM, const void*)> g_swallow;

void ResetLowLevel(std::function<bool(WPARAM, const void*)> swallow) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_swallow = std::move(swallow);
}

std::vector<LowLevelCall> LowLevelCalls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}

LRESULT CALLBACK KeyboardHook(INT code, WPARAM wParam, LPARAM lParam) {
  auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back(LowLevelCall{wParam, *key, {}});
  if (code == HC_ACTION && g_swallow && g_swallow(wParam, key)) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MouseHook(INT code, WPARAM wParam, LPARAM lParam) {
  auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back(LowLevelCall{wParam, {}, *mouse});
  if (code == HC_ACTION && g_swallow && g_swallow(wParam, mouse)) return 1;
  return 0;
}

// A thread that installs a low-level hook and then pumps (or, with `pumps` false, only waits to
// be let go, never taking its messages).
class HookThread {
 public:
  HookThread(INT type, HOOKPROC proc, bool pumps = true) {
    thread_ = std::thread([this, type, proc, pumps] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      installed_.set_value(SetWindowsHookExW(type, proc, nullptr, 0));
      threadId_.set_value(GetCurrentThreadId());
      if (pumps) {
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      } else {
        letGo_.get_future().wait();
      }
    });
    hook_ = installed_.get_future().get();
    threadIdValue_ = threadId_.get_future().get();
  }
  ~HookThread() { End(); }
  HHOOK Hook() const { return hook_; }
  void End() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(threadIdValue_, WM_QUIT, 0, 0);
    if (!letGoSet_) letGo_.set_value();
    letGoSet_ = true;
    thread_.join();
  }

 private:
  std::promise<HHOOK> installed_;
  std::promise<DWORD> threadId_;
  std::promise<void> letGo_;
  bool letGoSet_ = false;
  HHOOK hook_ = nullptr;
  DWORD threadIdValue_ = 0;
  std::thread thread_;
};

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(user.MoveTo(POINT{1910, 1070})) << user.LastError();
    ResetLowLevel(nullptr);
  }
  ScriptedUser user;
};

bool IsKey(const void* record, DWORD vk) { return static_cast<const KBDLLHOOKSTRUCT*>(record)->vkCode == vk; }

TEST_F(HookTest, AKeyboardHookSwallowsAKeyTheFocusWindowNeverSeesAndGoesWithItsThread) {
  Target target;
  ResetLowLevel([](WPARAM, const void* record) { return IsKey(record, 'X'); });
  auto hook = std::make_unique<HookThread>(WH_KEYBOARD_LL, KeyboardHook);
  ASSERT_NE(hook->Hook(), nullptr);
  GetAsyncKeyState('X');  // forgets any earlier press

  ASSERT_TRUE(user.Type(u"axb")) << user.LastError();
  EXPECT_EQ(target.heard.Characters(), u"ab");
  std::vector<LowLevelCall> calls = LowLevelCalls();
  ASSERT_EQ(calls.size(), 6u);  // every press and release, the swallowed ones too
  EXPECT_EQ(calls[0].message, WM_KEYDOWN);
  EXPECT_EQ(calls[0].key.vkCode, static_cast<DWORD>('A'));
  EXPECT_EQ(calls[0].key.scanCode, platform::win32::user32::ScanCodeOfKey('A'));
  EXPECT_EQ(calls[0].key.flags, 0u) << "the computer's own keyboard, not injected";
  EXPECT_EQ(calls[1].message, WM_KEYUP);
  EXPECT_EQ(calls[1].key.flags, LLKHF_UP);
  // The swallowed key left the keyboard's state alone.
  EXPECT_EQ(GetAsyncKeyState('X') & 1, 0);

  hook->End();
  ASSERT_TRUE(user.Type(u"x")) << user.LastError();
  EXPECT_EQ(target.heard.Characters(), u"abx");
  EXPECT_EQ(LowLevelCalls().size(), 6u);
  EXPECT_FALSE(UnhookWindowsHookEx(hook->Hook())) << "it went with its thread";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
}

TEST_F(HookTest, AKeyboardHookTellsInjectedKeysAndAltFromTheKeyboard) {
  Target target;
  HookThread hook(WH_KEYBOARD_LL, KeyboardHook);
  INPUT keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = 'K';
    keys[i].ki.dwFlags = i == 0 ? 0 : KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  ASSERT_TRUE(user.KeyChord("Alt+F")) << user.LastError();
  std::vector<LowLevelCall> calls = LowLevelCalls();
  ASSERT_EQ(calls.size(), 6u);
  struct Expected {
    WPARAM message;
    DWORD vk;
    DWORD flags;
  } expected[] = {
      {WM_KEYDOWN, 'K', LLKHF_INJECTED},
      {WM_KEYUP, 'K', LLKHF_INJECTED | LLKHF_UP},
      {WM_SYSKEYDOWN, VK_LMENU, LLKHF_ALTDOWN},
      {WM_SYSKEYDOWN, 'F', LLKHF_ALTDOWN},
      {WM_SYSKEYUP, 'F', LLKHF_ALTDOWN | LLKHF_UP},
      {WM_SYSKEYUP, VK_LMENU, LLKHF_UP},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(calls[i].message, expected[i].message) << i;
    EXPECT_EQ(calls[i].key.vkCode, expected[i].vk) << i;
    EXPECT_EQ(calls[i].key.flags, expected[i].flags) << i;
  }
}

TEST_F(HookTest, AMouseHookSeesWhereThePointerGoesAndMaySwallowAPress) {
  Target target;
  ResetLowLevel([](WPARAM message, const void*) { return message == WM_LBUTTONDOWN; });
  HookThread hook(WH_MOUSE_LL, MouseHook);
  ASSERT_TRUE(user.Click(POINT{150, 160})) << user.LastError();
  EXPECT_TRUE(target.heard.Of(WM_LBUTTONDOWN).empty());
  ASSERT_EQ(target.heard.Of(WM_LBUTTONUP).size(), 1u);
  std::vector<LowLevelCall> calls = LowLevelCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(calls[0].mouse.pt.x, 150);
  EXPECT_EQ(calls[0].mouse.pt.y, 160);
  EXPECT_EQ(calls[1].message, WM_LBUTTONDOWN);
  EXPECT_EQ(calls[2].message, WM_LBUTTONUP);
  EXPECT_EQ(calls[2].mouse.flags, 0u);
}

// A hook thread that never takes its messages holds the input only until the hook time-out.
TEST_F(HookTest, AHookThatDoesNotAnswerIsPassedOver) {
  Target target;
  platform::win32::user32::SetLowLevelHookTimeout(50);
  ResetLowLevel([](WPARAM, const void*) { return true; });
  {
    HookThread stuck(WH_KEYBOARD_LL, KeyboardHook, false);
    ASSERT_TRUE(user.Type(u"q")) << user.LastError();
    EXPECT_EQ(target.heard.Characters(), u"q");
    EXPECT_TRUE(LowLevelCalls().empty());
  }
  platform::win32::user32::SetLowLevelHookTimeout(1000);
}

TEST_F(HookTest, HookCallsAreRefusedWhenTheyCannotBeKept) {
  struct Case {
    INT type;
    HOOKPROC proc;
    DWORD threadId;
    DWORD error;
  } cases[] = {
      {99, KeyboardHook, 0, ERROR_INVALID_HOOK_FILTER},
      {WH_KEYBOARD_LL, nullptr, 0, ERROR_INVALID_FILTER_PROC},
      {WH_KEYBOARD_LL, KeyboardHook, GetCurrentThreadId(), ERROR_GLOBAL_ONLY_HOOK},
      {WH_CBT, KeyboardHook, 0x7FFFFFF0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& k : cases) {
    SetLastError(0);
    EXPECT_EQ(SetWindowsHookExW(k.type, k.proc, nullptr, k.threadId), nullptr) << k.type;
    EXPECT_EQ(GetLastError(), k.error) << k.type;
  }
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, KeyboardHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
}

// ---- hooks of the calling process ----

std::vector<std::string> g_order;
std::vector<HeardMessage> g_hooked;
LRESULT g_cbtAnswer = 0;
INT g_cbtCode = -1;

LRESULT CALLBACK CbtHook(INT code, WPARAM wParam, LPARAM lParam) {
  g_hooked.push_back(HeardMessage{static_cast<UINT>(code), wParam, lParam});
  return code == g_cbtCode ? g_cbtAnswer : 0;
}

LRESULT CALLBACK OlderHook(INT, WPARAM, LPARAM) {
  g_order.push_back("older");
  return 5;
}
LRESULT CALLBACK NewerPassing(INT code, WPARAM wParam, LPARAM lParam) {
  g_order.push_back("newer");
  return CallNextHookEx(nullptr, code, wParam, lParam) + 1;
}
// CallNextHookEx needs the hook's own handle to find the next one.
HHOOK g_newer = nullptr;
LRESULT CALLBACK NewerPassingOwn(INT code, WPARAM wParam, LPARAM lParam) {
  g_order.push_back("newer");
  return CallNextHookEx(g_newer, code, wParam, lParam) + 1;
}

LRESULT CALLBACK GetMessageHook(INT code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  g_hooked.push_back(HeardMessage{msg->message, wParam, static_cast<LPARAM>(msg->wParam)});
  if (msg->message == WM_APP + 5) msg->wParam = 77;  // a hook may change what the caller gets
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CallWndProcHook(INT, WPARAM wParam, LPARAM lParam) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(lParam);
  if (cwp->message == WM_APP + 6) g_hooked.push_back(HeardMessage{cwp->message, wParam, cwp->lParam});
  return 0;
}
LRESULT CALLBACK CallWndProcRetHook(INT, WPARAM wParam, LPARAM lParam) {
  auto* ret = reinterpret_cast<CWPRETSTRUCT*>(lParam);
  if (ret->message == WM_APP + 6) g_hooked.push_back(HeardMessage{ret->message + 1, wParam, ret->lResult});
  return 0;
}

class ThreadHookTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_order.clear();
    g_hooked.clear();
    g_cbtAnswer = 0;
    g_cbtCode = -1;
  }
  void TearDown() override {
    for (HHOOK hook : hooks_) UnhookWindowsHookEx(hook);
    for (HWND hwnd : windows_) DestroyWindow(hwnd);
  }
  HHOOK Install(INT type, HOOKPROC proc, DWORD threadId = GetCurrentThreadId()) {
    HHOOK hook = SetWindowsHookExW(type, proc, nullptr, threadId);
    EXPECT_NE(hook, nullptr);
    hooks_.push_back(hook);
    return hook;
  }
  HWND Window(DWORD style = WS_POPUP | WS_VISIBLE) {
    HWND hwnd = user32_test::MakeWindow(&handler_, u"", nullptr, style);
    if (hwnd != nullptr) windows_.push_back(hwnd);
    return hwnd;
  }
  Handler handler_ = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_APP + 6) return 42;
    return std::nullopt;
  };
  std::vector<HHOOK> hooks_;
  std::vector<HWND> windows_;
};

// Each action a CBT hook may prevent: done while the hook answers 0, not done while it answers 1.
TEST_F(ThreadHookTest, ACbtHookPreventsWhatItRefuses) {
  Install(WH_CBT, CbtHook);
  struct Case {
    const char* what;
    INT code;
    std::function<bool(ThreadHookTest&)> act;  // true when the action was done
  } cases[] = {
      {"create", HCBT_CREATEWND, [](ThreadHookTest& t) { return t.Window() != nullptr; }},
      {"destroy", HCBT_DESTROYWND,
       [](ThreadHookTest& t) {
         HWND hwnd = t.Window();
         DestroyWindow(hwnd);
         return IsWindow(hwnd) == FALSE;
       }},
      {"focus", HCBT_SETFOCUS,
       [](ThreadHookTest& t) {
         HWND hwnd = t.Window();
         SetFocus(nullptr);
         SetFocus(hwnd);
         return GetFocus() == hwnd;
       }},
      {"activate", HCBT_ACTIVATE,
       [](ThreadHookTest& t) {
         HWND hwnd = t.Window(WS_POPUP);
         ShowWindow(hwnd, SW_SHOWNOACTIVATE);
         SetActiveWindow(hwnd);
         return GetActiveWindow() == hwnd;
       }},
      {"minimise", HCBT_MINMAX,
       [](ThreadHookTest& t) {
         HWND hwnd = t.Window();
         ShowWindow(hwnd, SW_MINIMIZE);
         return IsIconic(hwnd) != FALSE;
       }},
  };
  for (const Case& k : cases) {
    g_cbtCode = k.code;
    g_cbtAnswer = 0;
    EXPECT_TRUE(k.act(*this)) << k.what << " while the hook lets it";
    g_cbtAnswer = 1;
    g_hooked.clear();
    EXPECT_FALSE(k.act(*this)) << k.what << " while the hook refuses it";
    bool asked = false;
    for (const HeardMessage& s : g_hooked) asked = asked || static_cast<INT>(s.message) == k.code;
    EXPECT_TRUE(asked) << k.what;
  }
}

TEST_F(ThreadHookTest, ANewerHookRunsFirstAndTheOlderOnlyWhenPassedOn) {
  Install(WH_GETMESSAGE, OlderHook);
  g_newer = Install(WH_GETMESSAGE, NewerPassingOwn);
  EXPECT_EQ(platform::win32::user32::CallThreadHooks(WH_GETMESSAGE, HC_ACTION, 0, 0), 6);
  EXPECT_EQ(g_order, (std::vector<std::string>{"newer", "older"}));
  // A hook that passes on with a handle that is not its own passes to nobody.
  g_order.clear();
  Install(WH_GETMESSAGE, NewerPassing);
  EXPECT_EQ(platform::win32::user32::CallThreadHooks(WH_GETMESSAGE, HC_ACTION, 0, 0), 1);
  EXPECT_EQ(g_order, (std::vector<std::string>{"newer"}));
}

TEST_F(ThreadHookTest, AGetMessageHookSeesAndMayChangeWhatTheLoopTakes) {
  Install(WH_GETMESSAGE, GetMessageHook);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 5, 1, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP + 5, WM_APP + 5, PM_NOREMOVE));
  ASSERT_EQ(GetMessageW(&msg, nullptr, WM_APP + 5, WM_APP + 5), TRUE);
  EXPECT_EQ(msg.wParam, 77u);
  ASSERT_EQ(g_hooked.size(), 2u);
  EXPECT_EQ(g_hooked[0].wParam, PM_NOREMOVE);
  EXPECT_EQ(g_hooked[1].wParam, PM_REMOVE);
  EXPECT_EQ(g_hooked[1].lParam, 1) << "the hook saw the message as posted";
}

// A hook one thread puts on another runs in that thread's loop, and in no other thread's: not
// the installer's, nor a third one's that has no hook of its own.
TEST_F(ThreadHookTest, AHookPutOnAnotherThreadRunsInThatThreadsLoopOnly) {
  // The wParam each thread's loop took for a posted WM_APP + 5 of 1 (77 when the hook changed it).
  auto takeOwnPost = [] {
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 5, 1, 0);
    MSG msg{};
    return GetMessageW(&msg, nullptr, WM_APP + 5, WM_APP + 5) == TRUE ? msg.wParam : WPARAM{0};
  };
  std::promise<DWORD> hookedReady;
  std::promise<void> go;
  std::promise<WPARAM> hookedTook;
  std::thread hooked([&] {
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    hookedReady.set_value(GetCurrentThreadId());
    go.get_future().wait();
    hookedTook.set_value(takeOwnPost());
  });
  Install(WH_GETMESSAGE, GetMessageHook, hookedReady.get_future().get());
  EXPECT_EQ(takeOwnPost(), 1u) << "the installer's own loop";
  WPARAM thirdTook = 0;
  std::thread third([&] { thirdTook = takeOwnPost(); });
  third.join();
  EXPECT_EQ(thirdTook, 1u) << "a thread with no hook";
  go.set_value();
  EXPECT_EQ(hookedTook.get_future().get(), 77u) << "the hooked thread's loop";
  hooked.join();
  ASSERT_EQ(g_hooked.size(), 1u);
  EXPECT_EQ(g_hooked[0].wParam, PM_REMOVE);
}

TEST_F(ThreadHookTest, CallWindowProcedureHooksSurroundASentMessage) {
  Install(WH_CALLWNDPROC, CallWndProcHook);
  Install(WH_CALLWNDPROCRET, CallWndProcRetHook);
  HWND hwnd = Window();
  EXPECT_EQ(SendMessageW(hwnd, WM_APP + 6, 0, 9), 42);
  ASSERT_EQ(g_hooked.size(), 2u);
  EXPECT_EQ(g_hooked[0].message, WM_APP + 6u);
  EXPECT_EQ(g_hooked[0].wParam, 1u) << "sent by the window's own thread";
  EXPECT_EQ(g_hooked[0].lParam, 9);
  EXPECT_EQ(g_hooked[1].lParam, 42) << "the procedure's answer";
  // A posted message that DispatchMessageW runs is not a sent one.
  g_hooked.clear();
  PostMessageW(hwnd, WM_APP + 6, 0, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_APP + 6, WM_APP + 6, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_TRUE(g_hooked.empty());
}

// A hook for every thread of the process runs on another thread too; a thread's own hook does not,
// and a hook goes when the thread that installed it ends.
TEST_F(ThreadHookTest, HooksRunOnTheThreadsTheyAreForAndGoWithTheirThread) {
  std::promise<HHOOK> installed;
  std::thread installer([&] {
    installed.set_value(SetWindowsHookExW(WH_CBT, CbtHook, nullptr, 0));
    SetWindowsHookExW(WH_GETMESSAGE, OlderHook, nullptr, GetCurrentThreadId());
  });
  HHOOK everyThread = installed.get_future().get();
  ASSERT_NE(everyThread, nullptr);
  installer.join();
  // The installer has ended: both of its hooks are gone.
  EXPECT_EQ(platform::win32::user32::CallThreadHooks(WH_GETMESSAGE, HC_ACTION, 0, 0), 0);
  EXPECT_TRUE(g_order.empty());
  EXPECT_NE(Window(), nullptr);
  EXPECT_TRUE(g_hooked.empty());

  std::promise<void> hooked, done;
  std::thread keeper([&] {
    HHOOK hook = SetWindowsHookExW(WH_CBT, CbtHook, nullptr, 0);
    SetWindowsHookExW(WH_GETMESSAGE, OlderHook, nullptr, GetCurrentThreadId());
    hooked.set_value();
    done.get_future().wait();
    UnhookWindowsHookEx(hook);
  });
  hooked.get_future().wait();
  EXPECT_NE(Window(), nullptr);
  EXPECT_FALSE(g_hooked.empty()) << "the process-wide CBT hook ran on this thread";
  EXPECT_EQ(platform::win32::user32::CallThreadHooks(WH_GETMESSAGE, HC_ACTION, 0, 0), 0);
  EXPECT_TRUE(g_order.empty()) << "the keeper's own hook stays on its thread";
  done.set_value();
  keeper.join();
}

// ---- hot keys ----

INPUT Key(BYTE vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = platform::win32::user32::ScanCodeOfKey(vk);
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

bool Press(const std::vector<INPUT>& events) {
  ULONGLONG last = platform::win32::user32::InjectInput(events);
  return last != 0 && platform::win32::user32::WaitInputFinished(last, 60000);
}

TEST_F(HookTest, AHotKeyTakesItsChordOutOfTheInput) {
  Target target;
  HWND hwnd = target.Hwnd();
  // Registration belongs to the window's thread.
  EXPECT_FALSE(RegisterHotKey(hwnd, 7, MOD_CONTROL, 'Q'));
  EXPECT_EQ(GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
  ASSERT_EQ(RunOn(hwnd, [&] { return LRESULT{RegisterHotKey(hwnd, 7, MOD_CONTROL, 'Q')}; }), TRUE);
  ASSERT_EQ(RunOn(hwnd, [&] { return LRESULT{RegisterHotKey(nullptr, 8, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, VK_F2)}; }),
            TRUE);
  // Any thread's chord is taken for the whole computer.
  EXPECT_FALSE(RegisterHotKey(nullptr, 1, MOD_CONTROL, 'Q'));
  EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);

  ASSERT_TRUE(user.KeyChord("Ctrl+Q")) << user.LastError();
  ASSERT_TRUE(user.KeyChord("Ctrl+Shift+Q")) << user.LastError();  // not the chord: typed as keys
  std::vector<HeardMessage> hot = target.heard.Of(WM_HOTKEY);
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(hot[0].wParam, 7u);
  EXPECT_EQ(hot[0].lParam, MAKELPARAM(MOD_CONTROL, 'Q'));
  size_t qDowns = 0, qUps = 0;
  for (const HeardMessage& s : target.heard.Of(WM_KEYDOWN)) qDowns += s.wParam == 'Q' ? 1 : 0;
  for (const HeardMessage& s : target.heard.Of(WM_KEYUP)) qUps += s.wParam == 'Q' ? 1 : 0;
  EXPECT_EQ(qDowns, 1u) << "only the press of Ctrl+Shift+Q";
  EXPECT_EQ(qUps, 2u) << "the releases still reach the focus window";

  // The thread's hot key, held down: MOD_NOREPEAT leaves out the repeated press.
  target.heard.Clear();
  ASSERT_TRUE(Press({Key(VK_MENU, false), Key(VK_SHIFT, false), Key(VK_F2, false), Key(VK_F2, false),
                     Key(VK_F2, true), Key(VK_SHIFT, true), Key(VK_MENU, true)}));
  hot = target.heard.Of(WM_HOTKEY);
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(hot[0].wParam, 8u);
  EXPECT_EQ(hot[0].lParam, MAKELPARAM(MOD_ALT | MOD_SHIFT, VK_F2));

  EXPECT_EQ(RunOn(hwnd, [&] { return LRESULT{UnregisterHotKey(hwnd, 7)}; }), TRUE);
  EXPECT_EQ(RunOn(hwnd, [&] {
              return LRESULT{UnregisterHotKey(hwnd, 7) == FALSE && GetLastError() == ERROR_HOTKEY_NOT_REGISTERED};
            }),
            TRUE);
  EXPECT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL, 'Q'));
  EXPECT_TRUE(UnregisterHotKey(nullptr, 1));
}

TEST_F(HookTest, AWindowsHotKeysGoWithIt) {
  HWND hwnd = user32_test::MakeWindow(nullptr);
  ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_WIN, 'E'));
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(RegisterHotKey(nullptr, 2, MOD_WIN, 'E'));
  EXPECT_TRUE(UnregisterHotKey(nullptr, 2));
}

// ---- accelerators ----

constexpr WORD kCopy = 100, kRefresh = 101, kLetter = 102, kAltX = 103, kGrayed = 104;

TEST_F(HookTest, AcceleratorsBecomeCommandsOfTheirExactChords) {
  ACCEL entries[] = {
      {FVIRTKEY | FCONTROL, 'C', kCopy},  {FVIRTKEY, VK_F5, kRefresh}, {0, 'a', kLetter},
      {FVIRTKEY | FALT, 'X', kAltX},      {FVIRTKEY, VK_F6, kGrayed},
  };
  HACCEL table = CreateAcceleratorTableW(entries, static_cast<INT>(std::size(entries)));
  ASSERT_NE(table, nullptr);
  Target target(table);
  HWND hwnd = target.Hwnd();
  RunOn(hwnd, [&] {
    HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_STRING | MF_GRAYED, kGrayed, u"Grayed");
    return LRESULT{SetMenu(hwnd, menu)};
  });
  struct Case {
    const char* chord;
    int command;  // -1: none
    const char16_t* typed;  // what reaches the window as characters
  } cases[] = {
      {"Ctrl+C", kCopy, u""},         {"Ctrl+Shift+C", -1, u"\x3"}, {"F5", kRefresh, u""},
      {"A", kLetter, u""},            {"Shift+A", -1, u"A"},     {"Alt+X", kAltX, u""},
      {"X", -1, u"x"},                {"F6", -1, u""},
  };
  for (const Case& k : cases) {
    target.heard.Clear();
    ASSERT_TRUE(user.KeyChord(k.chord)) << user.LastError();
    std::vector<HeardMessage> commands = target.heard.Of(WM_COMMAND);
    if (k.command < 0) {
      EXPECT_TRUE(commands.empty()) << k.chord;
    } else {
      ASSERT_EQ(commands.size(), 1u) << k.chord;
      EXPECT_EQ(commands[0].wParam, MAKEWPARAM(k.command, 1)) << k.chord;
      EXPECT_EQ(commands[0].lParam, 0) << k.chord;
    }
    EXPECT_EQ(target.heard.Characters(), k.typed) << k.chord;
  }
}

TEST(AcceleratorTableTest, TablesAreCopiedAndDestroyedByHandle) {
  ACCEL entries[] = {{FVIRTKEY, VK_F1, 1}, {FVIRTKEY | FSHIFT, VK_F2, 2}, {0, 'z', 3}};
  HACCEL table = CreateAcceleratorTableW(entries, 3);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
  ACCEL copy[2] = {};
  EXPECT_EQ(CopyAcceleratorTableW(table, copy, 2), 2);
  EXPECT_EQ(copy[1].key, VK_F2);
  EXPECT_EQ(copy[1].fVirt, FVIRTKEY | FSHIFT);
  EXPECT_EQ(copy[1].cmd, 2);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCEL_HANDLE);
  MSG msg{};
  EXPECT_EQ(TranslateAcceleratorW(nullptr, table, &msg), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCEL_HANDLE);
  EXPECT_EQ(CreateAcceleratorTableW(entries, 0), nullptr);
  EXPECT_EQ(LoadAcceleratorsW(nullptr, reinterpret_cast<LPCWSTR>(165)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND) << "the test program carries no resources at all";
}

}  // namespace
