#include "lib/tdftapix/tdft_query_info.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tests/transport_test_support.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "testkit/temp_drives.h"

namespace {

class FixedLinkInfo final : public ITdftLinkInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualGUID(riid, IID_ITdftLinkInfo) ? static_cast<ITdftLinkInfo*>(this) : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetLocalSpeed(ULONG* transport, ULONG* mbps) override {
    *transport = TDFT_TRANSPORT_TCP;
    *mbps = 1000;
    return S_OK;
  }
  HRESULT GetPeerSpeed(ULONG* transport, ULONG* mbps) override {
    *transport = TDFT_TRANSPORT_DEVICE;
    *mbps = 5000;
    return S_OK;
  }
};

class NoLinkInfo final : public IUnknown {
 public:
  TDFT_TEST_UNKNOWN()
};

class TdftQueryInfo : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(D("Users/Ann/Documents"));
    std::filesystem::create_directories(D("Users/Ann/Desktop"));
    saved_ = platform::win32::CurrentComputerIdentity();
    platform::win32::ComputerIdentity identity;
    identity.name = u"PEERBOX";
    identity.userName = u"Ann";
    identity.windowsFolder = u"D:\\Win";
    platform::win32::SetComputerIdentity(identity);
  }
  void TearDown() override {
    platform::win32::SetComputerIdentity(saved_);
    TempDrives::TearDown();
  }
  platform::win32::ComputerIdentity saved_;
};

TEST_F(TdftQueryInfo, SelectorsGiveTheirTexts) {
  FixedLinkInfo link;
  const struct {
    ULONG selector;
    std::u16string text;
  } cases[] = {
      {TDFT_INFO_COMPUTER_NAME, u"PEERBOX"}, {TDFT_INFO_SYSTEM_DRIVE, u"D:"},   {TDFT_INFO_WINDOWS_DIR, u"D:\\Win"},
      {TDFT_INFO_USER_NAME, u"Ann"},         {TDFT_INFO_PEER_SPEED, u"3.0"},    {TDFT_INFO_LOCAL_SPEED, u"1000"},
  };
  for (const auto& c : cases) {
    WCHAR text[TDFT_PATH_CHARS];
    EXPECT_EQ(TdftQueryInfoText(c.selector, &link, text), TDFT_RPCODE_SUCCESS) << c.selector;
    EXPECT_EQ(std::u16string(text), c.text) << c.selector;
  }
  for (ULONG folder : {TDFT_INFO_USER_PROFILE, TDFT_INFO_PERSONAL, TDFT_INFO_DESKTOP}) {
    WCHAR text[TDFT_PATH_CHARS];
    EXPECT_EQ(TdftQueryInfoText(folder, &link, text), TDFT_RPCODE_SUCCESS) << folder;
    EXPECT_TRUE(std::u16string(text).starts_with(u"D:\\Users\\Ann")) << folder;
  }
  // A folder the computer does not have is the mapped error, without text.
  WCHAR text[TDFT_PATH_CHARS];
  EXPECT_EQ(TdftQueryInfoText(TDFT_INFO_FAVORITES, &link, text), TDFT_RPCODE_NOT_FOUND);
  EXPECT_EQ(text[0], 0);
}

TEST_F(TdftQueryInfo, UnknownSelectorsAndMissingLinkInfoAreNotImplemented) {
  NoLinkInfo none;
  const std::pair<ULONG, IUnknown*> cases[] = {
      {0, nullptr}, {9, nullptr}, {255, nullptr}, {258, nullptr}, {TDFT_INFO_PEER_SPEED, &none},
      {TDFT_INFO_LOCAL_SPEED, nullptr}};
  for (const auto& [selector, link] : cases) {
    WCHAR text[TDFT_PATH_CHARS] = u"stale";
    EXPECT_EQ(TdftQueryInfoText(selector, link, text), TDFT_RPCODE_NOT_IMPLEMENTED) << selector;
    EXPECT_EQ(text[0], 0) << selector;
  }
}

TEST(TdftSpeedText, ByTransport) {
  const struct {
    ULONG transport;
    ULONG mbps;
    std::u16string text;
  } cases[] = {{TDFT_TRANSPORT_DEVICE, 12, u"1.1"},   {TDFT_TRANSPORT_DEVICE, 480, u"2.0"},
               {TDFT_TRANSPORT_DEVICE, 5000, u"3.0"}, {TDFT_TRANSPORT_DEVICE, 10000, u"3.0"},
               {TDFT_TRANSPORT_TCP, 940, u"940"},     {7, 5, u"UNK 5"}};
  for (const auto& c : cases) {
    WCHAR text[TDFT_PATH_CHARS];
    TdftSpeedText(c.transport, c.mbps, text);
    EXPECT_EQ(std::u16string(text), c.text) << c.transport << " " << c.mbps;
  }
}

}  // namespace
