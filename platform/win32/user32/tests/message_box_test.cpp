// Message boxes answered by the scripted user: every button set with each way of answering, the
// owner disabled while the box is open and its thread still dispatching, the records the harness
// reads, and the styles that fail.
#include "platform/win32/user32/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <variant>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "testkit/shell_user.h"

namespace {

using tdlink::testing::BoxKey;
using tdlink::testing::MessageBoxView;
using tdlink::testing::PressMessageBoxButton;
using tdlink::testing::PressMessageBoxKey;
using tdlink::testing::WaitForMessageBox;
using user32_test::kDeadline;

constexpr UINT kPing = WM_APP + 3;

// A thread that makes an owner window and shows a message box over it; the box's answer comes back
// when the thread is joined.
class BoxThread {
 public:
  BoxThread(UINT type, bool withOwner = true) {
    thread_ = std::thread([this, type, withOwner] {
      HWND owner = withOwner ? user32_test::MakeWindow(&handler_, u"owner", nullptr, WS_OVERLAPPEDWINDOW) : nullptr;
      if (owner != nullptr) ShowWindow(owner, SW_SHOWNORMAL);
      owner_.set_value(owner);
      result_.set_value(MessageBoxW(owner, u"Save the changes?", u"Link", type));
      if (owner != nullptr) DestroyWindow(owner);
    });
    ownerValue_ = owner_.get_future().get();
  }
  ~BoxThread() {
    if (thread_.joinable()) thread_.join();
  }
  HWND Owner() const { return ownerValue_; }
  INT Result() {
    INT result = future_.get();
    thread_.join();
    return result;
  }
  bool Pinged() const { return pinged_; }

 private:
  std::thread thread_;
  std::promise<HWND> owner_;
  std::promise<INT> result_;
  std::future<INT> future_ = result_.get_future();
  HWND ownerValue_ = nullptr;
  std::atomic<bool> pinged_{false};
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == kPing) pinged_ = true;
    return std::nullopt;
  };
};

MessageBoxView WaitForBox() {
  std::optional<MessageBoxView> box = WaitForMessageBox(kDeadline);
  EXPECT_TRUE(box);
  return box.value_or(MessageBoxView{});
}

using Answer = std::variant<INT, std::u16string, BoxKey>;

std::string Press(HWND box, const Answer& answer) {
  if (const INT* id = std::get_if<INT>(&answer)) return PressMessageBoxButton(box, *id);
  if (const auto* caption = std::get_if<std::u16string>(&answer)) return PressMessageBoxButton(box, *caption);
  return PressMessageBoxKey(box, std::get<BoxKey>(answer));
}

TEST(MessageBoxTest, EachButtonSetHasItsButtonsAndReturnsTheOnePressed) {
  struct Case {
    UINT type;
    std::vector<std::u16string> buttons;
    Answer answer;
    INT result;
  };
  const Case cases[] = {
      {MB_OK, {u"OK"}, IDOK, IDOK},
      {MB_OK, {u"OK"}, BoxKey::Escape, IDOK},
      {MB_OKCANCEL, {u"OK", u"Cancel"}, BoxKey::Escape, IDCANCEL},
      {MB_OKCANCEL, {u"OK", u"Cancel"}, BoxKey::Enter, IDOK},
      {MB_ABORTRETRYIGNORE, {u"&Abort", u"&Retry", u"&Ignore"}, std::u16string(u"Ignore"), IDIGNORE},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {u"&Abort", u"&Retry", u"&Ignore"}, BoxKey::Enter, IDRETRY},
      {MB_YESNOCANCEL, {u"&Yes", u"&No", u"Cancel"}, std::u16string(u"&No"), IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {u"&Yes", u"&No", u"Cancel"}, BoxKey::Enter, IDCANCEL},
      {MB_YESNO, {u"&Yes", u"&No"}, std::u16string(u"yes"), IDYES},
      {MB_YESNO | MB_DEFBUTTON4, {u"&Yes", u"&No"}, BoxKey::Enter, IDYES},
      {MB_RETRYCANCEL, {u"&Retry", u"Cancel"}, IDRETRY, IDRETRY},
      {MB_CANCELTRYCONTINUE, {u"Cancel", u"&Try Again", u"&Continue"}, std::u16string(u"Continue"), IDCONTINUE},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {u"Cancel", u"&Try Again", u"&Continue"}, BoxKey::Enter, IDTRYAGAIN},
      {MB_OK | MB_HELP, {u"OK", u"Help"}, IDOK, IDOK},
  };
  for (const Case& c : cases) {
    BoxThread thread(c.type);
    MessageBoxView box = WaitForBox();
    EXPECT_EQ(box.buttons, c.buttons) << "type 0x" << std::hex << c.type;
    EXPECT_EQ(box.text, u"Save the changes?");
    EXPECT_EQ(box.caption, u"Link");
    EXPECT_EQ(box.owner, thread.Owner());
    EXPECT_EQ(box.processId, GetCurrentProcessId());
    EXPECT_EQ(box.type, c.type);
    ASSERT_EQ(Press(box.box, c.answer), "") << "type 0x" << std::hex << c.type;
    EXPECT_EQ(thread.Result(), c.result) << "type 0x" << std::hex << c.type;
  }
}

// The keyboard reaches an open box through the dialog manager: Enter presses the default button,
// Esc the escape button, and Esc does nothing in a box that has none.
TEST(MessageBoxTest, EnterAndEscFromTheKeyboardPressTheBoxsButtons) {
  struct Case {
    UINT type;
    std::vector<const char*> chords;
    INT result;
  } cases[] = {
      {MB_OK, {"Esc"}, IDOK},
      {MB_OKCANCEL, {"Esc"}, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {"Enter"}, IDNO},
      {MB_YESNO, {"Esc", "Enter"}, IDYES},
  };
  tdlink::testing::ScriptedUser user;
  for (const Case& c : cases) {
    BoxThread thread(c.type);
    MessageBoxView box = WaitForBox();
    ASSERT_EQ(GetForegroundWindow(), box.box);
    for (const char* chord : c.chords) ASSERT_TRUE(user.KeyChord(chord)) << user.LastError();
    EXPECT_EQ(thread.Result(), c.result) << "type 0x" << std::hex << c.type;
  }
}

TEST(MessageBoxTest, TheHarnessRefusesWhatTheBoxCannotDo) {
  BoxThread thread(MB_YESNO);
  MessageBoxView box = WaitForBox();
  EXPECT_NE(PressMessageBoxKey(box.box, BoxKey::Escape), "");
  EXPECT_NE(PressMessageBoxButton(box.box, IDCANCEL), "");
  EXPECT_NE(PressMessageBoxButton(box.box, std::u16string(u"OK")), "");
  // Closing it does nothing either: the box has no Cancel.
  PostMessageW(box.box, WM_CLOSE, 0, 0);
  ASSERT_EQ(PressMessageBoxButton(box.box, IDNO), "");
  EXPECT_EQ(thread.Result(), IDNO);
  EXPECT_NE(PressMessageBoxButton(box.box, IDNO), "");
}

TEST(MessageBoxTest, TheOwnerIsDisabledWhileTheBoxRunsItsThreadsMessagesAndEnabledAfter) {
  BoxThread thread(MB_OKCANCEL | MB_TOPMOST);
  MessageBoxView box = WaitForBox();
  EXPECT_FALSE(IsWindowEnabled(thread.Owner()));
  EXPECT_TRUE(IsWindowVisible(box.box));
  EXPECT_NE(GetWindowLongPtrW(box.box, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetWindow(box.box, GW_OWNER), thread.Owner());
  // The box's loop dispatches what is posted to the thread's other windows.
  ASSERT_TRUE(PostMessageW(thread.Owner(), kPing, 0, 0));
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return thread.Pinged(); }, kDeadline));
  ASSERT_EQ(PressMessageBoxButton(box.box, std::u16string(u"Cancel")), "");
  EXPECT_EQ(thread.Result(), IDCANCEL);
  EXPECT_FALSE(IsWindow(box.box));
}

TEST(MessageBoxTest, WrongStylesAndOwnersFail) {
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 7), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MSGBOX_STYLE);
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF0)), u"x", u"y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  MSGBOXPARAMSW params{};
  params.cbSize = sizeof(params) - 8;
  EXPECT_EQ(MessageBoxIndirectW(&params), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MessageBoxTest, ABoxWithoutACaptionIsTitledError) {
  std::promise<INT> result;
  std::thread thread([&] { result.set_value(MessageBoxExW(nullptr, u"No cable", nullptr, MB_ICONERROR, 0x0409)); });
  MessageBoxView box = WaitForBox();
  EXPECT_EQ(box.caption, u"Error");
  EXPECT_EQ(box.owner, nullptr);
  ASSERT_EQ(PressMessageBoxKey(box.box, BoxKey::Enter), "");
  EXPECT_EQ(result.get_future().get(), IDOK);
  thread.join();
}

}  // namespace
