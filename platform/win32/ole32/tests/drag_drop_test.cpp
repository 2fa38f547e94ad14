// DoDragDrop driven by the scripted user: a source window on one thread, a registered target on
// another; drops, cancels with Esc, leaving a target, the effect the keys choose, and the
// registration rules.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "platform/base/verifier.h"
#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/drop_files.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "testkit/scripted_user.h"

namespace {

using namespace ole_test;
using platform::win32::ole32::HeldDataObject;
using tdlink::testing::ScriptedUser;

constexpr POINT kNowhere{1910, 1070};
constexpr POINT kInSource{200, 200};
constexpr POINT kInTarget{600, 200};
constexpr RECT kSourceRect{100, 100, 300, 300};
constexpr RECT kTargetRect{500, 100, 700, 300};
constexpr CLIPFORMAT kSomeFormat = 0xC123;

IDataObject* SomeData() {
  HeldDataObject* data = HeldDataObject::Create();
  data->HoldBytes(kSomeFormat, "bytes", 5);
  return data;
}

// The effect a target picks the way the shell does: Ctrl+Shift links, Ctrl copies, Shift moves,
// otherwise a move; what the source does not allow is not answered.
DWORD ByKeys(DWORD keys, DWORD offered) {
  DWORD wanted = DROPEFFECT_MOVE;
  if ((keys & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT)) wanted = DROPEFFECT_LINK;
  else if ((keys & MK_CONTROL) != 0) wanted = DROPEFFECT_COPY;
  return (offered & wanted) != 0 ? wanted : DROPEFFECT_NONE;
}

class DragDropTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError(); }

  // A source that drags SomeData() with `allowed` and a target registered on its own thread.
  void Make(DWORD allowed, RecordingTarget::Choice choose = ByKeys) {
    target = std::make_unique<RecordingTarget>(std::move(choose));
    source = std::make_unique<OleWindowThread>(kSourceRect, DragOnPress(SomeData, allowed, &outcome));
    targetWindow = std::make_unique<OleWindowThread>(kTargetRect, Running(nullptr));
    targetWindow->Run([this] { ASSERT_EQ(RegisterDragDrop(targetWindow->Hwnd(), target.get()), S_OK); });
  }
  void TearDown() override {
    if (targetWindow) targetWindow->Run([this] { RevokeDragDrop(targetWindow->Hwnd()); });
    targetWindow.reset();
    source.reset();
    if (target) {
      EXPECT_EQ(target->References(), 0u);
    }
  }

  ScriptedUser user;
  DragOutcome outcome;
  std::unique_ptr<RecordingTarget> target;
  std::unique_ptr<OleWindowThread> source;
  std::unique_ptr<OleWindowThread> targetWindow;
};

TEST_F(DragDropTest, ReleasingOverATargetDropsWithTheEffectItChose) {
  Make(DROPEFFECT_COPY | DROPEFFECT_MOVE);
  // The target is handed the source's object itself.
  std::atomic<HRESULT> offered{E_FAIL};
  target->onDrop = [&](IDataObject* data) {
    FORMATETC some{kSomeFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    offered = data->QueryGetData(&some);
  };
  ASSERT_TRUE(user.Drag(kInSource, kInTarget)) << user.LastError();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(offered, S_OK);
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, DROPEFFECT_MOVE);
  std::vector<TargetCall> calls = target->Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().what, "DragEnter");
  EXPECT_EQ(calls.front().keys, static_cast<DWORD>(MK_LBUTTON));
  EXPECT_EQ(calls.front().offered, DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_EQ(calls.back().what, "Drop");
  EXPECT_EQ(calls.back().keys, 0u);  // the button is up by the drop
  EXPECT_EQ(calls.back().pt.x, kInTarget.x);
  EXPECT_EQ(calls.back().pt.y, kInTarget.y);
  for (const TargetCall& call : calls) EXPECT_NE(call.what, "DragLeave");
}

TEST_F(DragDropTest, EscapeCancelsAndTheTargetIsLeftWithoutADrop) {
  Make(DROPEFFECT_COPY | DROPEFFECT_MOVE);
  ASSERT_TRUE(user.MoveTo(kInSource)) << user.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(user.MoveTo(kInTarget)) << user.LastError();
  ASSERT_FALSE(outcome.ended);
  ASSERT_TRUE(user.KeyChord("Esc")) << user.LastError();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, DRAGDROP_S_CANCEL);
  EXPECT_EQ(outcome.effect, DROPEFFECT_NONE);
  std::vector<std::string> names = target->Names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "DragEnter");
  EXPECT_EQ(names.back(), "DragLeave");
  for (const std::string& name : names) EXPECT_NE(name, "Drop");
  // The release after the drag is the target window's own again; it drops nothing.
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
  EXPECT_EQ(target->Names().back(), "DragLeave");
}

TEST_F(DragDropTest, LeavingTheTargetBeforeTheReleaseDropsNothing) {
  Make(DROPEFFECT_COPY);
  ASSERT_TRUE(user.MoveTo(kInSource)) << user.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(user.MoveTo(kInTarget)) << user.LastError();
  ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError();
  ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, DRAGDROP_S_CANCEL);
  EXPECT_EQ(outcome.effect, DROPEFFECT_NONE);
  std::vector<std::string> names = target->Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), "DragLeave");
}

// The keys held at the drop choose the effect among those the source allows; an effect the
// source does not allow drops nothing.
TEST_F(DragDropTest, TheKeysHeldChooseTheEffect) {
  struct Case {
    std::vector<BYTE> held;
    DWORD allowed;
    DWORD keysAtDrop;
    HRESULT result;
    DWORD effect;
  } cases[] = {
      {{}, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, 0, DRAGDROP_S_DROP, DROPEFFECT_MOVE},
      {{VK_CONTROL}, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, MK_CONTROL, DRAGDROP_S_DROP, DROPEFFECT_COPY},
      {{VK_SHIFT}, DROPEFFECT_COPY | DROPEFFECT_MOVE, MK_SHIFT, DRAGDROP_S_DROP, DROPEFFECT_MOVE},
      {{VK_CONTROL, VK_SHIFT}, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, MK_CONTROL | MK_SHIFT,
       DRAGDROP_S_DROP, DROPEFFECT_LINK},
      {{VK_CONTROL, VK_SHIFT}, DROPEFFECT_COPY | DROPEFFECT_MOVE, MK_CONTROL | MK_SHIFT, DRAGDROP_S_CANCEL,
       DROPEFFECT_NONE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "allowed " << k.allowed << " keys " << k.keysAtDrop);
    TearDown();
    outcome.ended = false;
    Make(k.allowed);
    ASSERT_TRUE(user.MoveTo(kInSource)) << user.LastError();
    ASSERT_TRUE(Button(MOUSEEVENTF_LEFTDOWN));
    for (BYTE vk : k.held) ASSERT_TRUE(Key(vk, false));
    ASSERT_TRUE(user.MoveTo(kInTarget)) << user.LastError();
    ASSERT_TRUE(Button(MOUSEEVENTF_LEFTUP));
    for (BYTE vk : k.held) ASSERT_TRUE(Key(vk, true));
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.result, k.result);
    EXPECT_EQ(outcome.effect, k.effect);
    std::vector<TargetCall> calls = target->Calls();
    ASSERT_FALSE(calls.empty());
    // The target heard the keys change while the pointer was over it or on its way.
    bool keysSeen = false;
    for (const TargetCall& call : calls) keysSeen |= (call.keys & (MK_CONTROL | MK_SHIFT)) == k.keysAtDrop;
    EXPECT_TRUE(keysSeen);
    if (k.result == DRAGDROP_S_DROP) {
      EXPECT_EQ(calls.back().what, "Drop");
      EXPECT_EQ(calls.back().keys, k.keysAtDrop);
    } else {
      EXPECT_EQ(calls.back().what, "DragLeave");
    }
    ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError();
  }
}

TEST_F(DragDropTest, ASecondDragWhileOneRunsIsRefused) {
  Make(DROPEFFECT_COPY, [](DWORD, DWORD offered) { return offered; });
  std::atomic<HRESULT> nested{S_OK};
  target->onDrop = [&](IDataObject* data) {
    IDropSource* other = platform::win32::ole32::CreateStandardDropSource();
    DWORD effect = 0;
    nested = DoDragDrop(data, other, DROPEFFECT_COPY, &effect);
    other->Release();
  };
  ASSERT_TRUE(user.Drag(kInSource, kInTarget)) << user.LastError();
  EXPECT_EQ(nested, DRAGDROP_E_CONCURRENT_DRAG_ATTEMPTED);
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, DROPEFFECT_COPY);
}

// A window that registered no target but accepts files gets a drag's CF_HDROP as WM_DROPFILES,
// its point in the window's client coordinates.
TEST_F(DragDropTest, AWindowThatAcceptsFilesGetsThemAsWmDropfiles) {
  std::u16string names = u"C:\\a.txt";
  names.push_back(u'\0');
  names += u"C:\\b.txt";
  names.push_back(u'\0');
  names.push_back(u'\0');
  std::vector<BYTE> block(sizeof(DROPFILES) + names.size() * sizeof(char16_t));
  DROPFILES head{sizeof(DROPFILES), {}, FALSE, TRUE};
  std::memcpy(block.data(), &head, sizeof(head));
  std::memcpy(block.data() + sizeof(head), names.data(), names.size() * sizeof(char16_t));
  auto files = [&] {
    HeldDataObject* data = HeldDataObject::Create();
    data->HoldBytes(static_cast<CLIPFORMAT>(CF_HDROP), block.data(), block.size());
    return static_cast<IDataObject*>(data);
  };
  std::mutex lock;
  std::vector<BYTE> received;
  constexpr UINT kDropFiles = 0x0233;
  source = std::make_unique<OleWindowThread>(kSourceRect, DragOnPress(files, DROPEFFECT_COPY | DROPEFFECT_MOVE, &outcome));
  targetWindow = std::make_unique<OleWindowThread>(
      kTargetRect, Running([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != kDropFiles) return std::nullopt;
        auto drop = reinterpret_cast<HGLOBAL>(wParam);
        std::lock_guard<std::mutex> guard(lock);
        const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(drop));
        received.assign(bytes, bytes + GlobalSize(drop));
        GlobalUnlock(drop);
        GlobalFree(drop);  // what DragFinish does
        return 0;
      }));
  targetWindow->Run([this] { SetWindowLongPtrW(targetWindow->Hwnd(), GWL_EXSTYLE, 0x00000010); });
  ASSERT_TRUE(user.Drag(kInSource, kInTarget)) << user.LastError();
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, DROPEFFECT_COPY);
  // The window's thread takes what was posted to it (the WM_DROPFILES) before this returns.
  targetWindow->Run([] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  });
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(received.size(), block.size());
  DROPFILES got{};
  std::memcpy(&got, received.data(), sizeof(got));
  EXPECT_EQ(got.pt.x, kInTarget.x - kTargetRect.left);
  EXPECT_EQ(got.pt.y, kInTarget.y - kTargetRect.top);
  EXPECT_FALSE(got.fNC);
  EXPECT_EQ(0, std::memcmp(received.data() + sizeof(DROPFILES), block.data() + sizeof(DROPFILES),
                           block.size() - sizeof(DROPFILES)));
}

TEST(DragDropArguments, RefusedAtOnce) {
  IDataObject* data = SomeData();
  IDropSource* source = platform::win32::ole32::CreateStandardDropSource();
  DWORD effect = 0xFFFF;
  EXPECT_EQ(DoDragDrop(nullptr, source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
  EXPECT_EQ(DoDragDrop(data, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
  EXPECT_EQ(DoDragDrop(data, source, DROPEFFECT_COPY, nullptr), E_INVALIDARG);
  EXPECT_EQ(DoDragDrop(data, source, DROPEFFECT_NONE, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  source->Release();
  data->Release();
}

TEST(DropTargetRegistration, Rules) {
  RecordingTarget target(ByKeys);
  OleWindowThread window(RECT{10, 10, 20, 20}, Running(nullptr));
  // Without OleInitialize the thread cannot register, as documented.
  EXPECT_EQ(RegisterDragDrop(window.Hwnd(), &target), E_OUTOFMEMORY);
  window.Run([&] {
    EXPECT_EQ(RegisterDragDrop(nullptr, &target), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(window.Hwnd(), nullptr), E_INVALIDARG);
    EXPECT_EQ(RevokeDragDrop(window.Hwnd()), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RegisterDragDrop(window.Hwnd(), &target), S_OK);
    EXPECT_EQ(target.References(), 1u);
    EXPECT_EQ(RegisterDragDrop(window.Hwnd(), &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target.References(), 1u);
    EXPECT_EQ(RevokeDragDrop(window.Hwnd()), S_OK);
    EXPECT_EQ(target.References(), 0u);
    EXPECT_EQ(RevokeDragDrop(window.Hwnd()), DRAGDROP_E_NOTREGISTERED);
  });
}

TEST(OleInitialization, CountsPerThread) {
  EXPECT_EQ(OleInitialize(reinterpret_cast<LPVOID>(1)), E_INVALIDARG);
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  OleUninitialize();
  EXPECT_TRUE(platform::win32::ole32::OleInitializedOnThisThread());
  OleUninitialize();
  EXPECT_FALSE(platform::win32::ole32::OleInitializedOnThisThread());
  platform::ScopedVerifierCapture capture;
  OleUninitialize();
  EXPECT_TRUE(capture.Saw("OleUninitialize"));
}

}  // namespace
