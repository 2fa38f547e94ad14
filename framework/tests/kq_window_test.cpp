#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/kq_window.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_messages.h"

namespace {

constexpr const WCHAR* kClass = u"KqTestWindowClass";
constexpr const WCHAR* kTitle = u"KqTestWindow";
constexpr UINT kFirst = WM_USER + 1, kSecond = WM_USER + 2, kThird = WM_USER + 3;

// Writes its name and the message into a shared log.
class LoggingCallback : public IKQ_WindowCallback {
 public:
  LoggingCallback(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam, LPARAM) override {
    EXPECT_EQ(window->GetHwnd(), hwnd);
    m_log.push_back(m_name + ":" + std::to_string(message - WM_USER) + ":" + std::to_string(wParam));
    return S_OK;
  }

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

class KqWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KQC_Window::Create(GetModuleHandleW(nullptr), kClass, kTitle, &m_window), S_OK);
    m_hwnd = m_window->CreateWindow();
    ASSERT_NE(m_hwnd, nullptr);
  }
  void TearDown() override {
    if (m_window != nullptr) m_window->Release();
  }
  std::vector<std::string> Send(UINT message, WPARAM wParam) {
    m_log.clear();
    SendMessageW(m_hwnd, message, wParam, 0);
    return m_log;
  }

  IKQ_Window* m_window = nullptr;
  HWND m_hwnd = nullptr;
  std::vector<std::string> m_log;
  LoggingCallback m_a{"a", m_log}, m_b{"b", m_log}, m_c{"c", m_log};
};

TEST_F(KqWindowTest, HiddenWindowWithTheLibrarysNamesCreatedOnce) {
  EXPECT_EQ(m_window->CreateWindow(), m_hwnd);
  EXPECT_EQ(m_window->GetHwnd(), m_hwnd);
  EXPECT_FALSE(IsWindowVisible(m_hwnd));
  EXPECT_EQ(FindWindowW(kClass, kTitle), m_hwnd);
  m_window->DestroyWindow();
  EXPECT_EQ(m_window->GetHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(m_hwnd));
}

TEST_F(KqWindowTest, CallbackSlotsNewestFirstTwoMessagesAtMostAndFreedByTheLastUnregister) {
  ASSERT_EQ(m_window->RegisterCallback(kFirst, &m_a), S_OK);
  ASSERT_EQ(m_window->RegisterCallback(kFirst, &m_b), S_OK);
  ASSERT_EQ(m_window->RegisterCallback(kSecond, &m_c), S_OK);
  EXPECT_EQ(Send(kFirst, 7), (std::vector<std::string>{"b:1:7", "a:1:7"}));
  EXPECT_EQ(Send(kSecond, 8), (std::vector<std::string>{"c:2:8"}));

  EXPECT_EQ(m_window->RegisterCallback(kThird, &m_a), E_FAIL);  // both slots in use
  EXPECT_EQ(m_window->UnregisterCallback(kSecond, &m_a), E_FAIL);  // not registered there
  ASSERT_EQ(m_window->UnregisterCallback(kSecond, &m_c), S_OK);
  EXPECT_EQ(m_window->UnregisterCallback(kSecond, &m_c), E_FAIL);
  ASSERT_EQ(m_window->RegisterCallback(kThird, &m_c), S_OK);  // the freed slot
  EXPECT_EQ(Send(kSecond, 1), std::vector<std::string>{});
  EXPECT_EQ(Send(kThird, 9), (std::vector<std::string>{"c:3:9"}));

  ASSERT_EQ(m_window->UnregisterCallback(kFirst, &m_b), S_OK);
  EXPECT_EQ(Send(kFirst, 2), (std::vector<std::string>{"a:1:2"}));
}

TEST_F(KqWindowTest, RefusesMessageZeroAndNullCallbacks) {
  for (HRESULT hr : {m_window->RegisterCallback(0, &m_a), m_window->RegisterCallback(kFirst, nullptr),
                     m_window->UnregisterCallback(0, &m_a), m_window->UnregisterCallback(kFirst, nullptr)}) {
    EXPECT_EQ(hr, E_INVALIDARG);
  }
}

TEST_F(KqWindowTest, DestructionDestroysTheWindowAndUnregistersTheClass) {
  m_window->Release();
  m_window = nullptr;
  EXPECT_FALSE(IsWindow(m_hwnd));
  IKQ_Window* again = nullptr;
  ASSERT_EQ(KQC_Window::Create(GetModuleHandleW(nullptr), kClass, kTitle, &again), S_OK);
  again->Release();
}

TEST(KqWindowCreate, RefusesANullModuleOrOutPointer) {
  IKQ_Window* window = reinterpret_cast<IKQ_Window*>(1);
  EXPECT_EQ(KQC_Window::Create(nullptr, kClass, kTitle, &window), E_INVALIDARG);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(KQC_Window::Create(GetModuleHandleW(nullptr), kClass, kTitle, nullptr), E_INVALIDARG);
}

}  // namespace
