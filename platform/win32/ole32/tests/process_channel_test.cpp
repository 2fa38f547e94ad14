// The checks on calls that come over the channel windows: a lent data object is reached only by
// its key and only on the channel of the thread that lent it; a loan taken back is gone.
#include <gtest/gtest.h>

#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/ole32/remote_data_object.h"
#include "platform/win32/ole32/tests/drag_test_support.h"

namespace {

using namespace ole_test;
using namespace platform::win32::ole32;

constexpr CLIPFORMAT kChannelFormat = 0xC321;

TEST(ProcessChannel, ALoanAnswersOnlyItsKeyOnItsOwnChannelUntilTakenBack) {
  OleWindowThread lender(RECT{0, 0, 5, 5}, Running(nullptr));
  HeldDataObject* data = HeldDataObject::Create();
  data->HoldBytes(kChannelFormat, "x", 1);
  uint64_t key = 0;
  HWND channel = nullptr;
  lender.Run([&] {
    key = LendDataObject(data);
    channel = ThreadChannelWindow();
  });
  ASSERT_NE(key, 0u);
  ASSERT_NE(channel, nullptr);
  FORMATETC some{kChannelFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

  struct Case {
    const char* what;
    HWND channel;
    uint64_t key;
    HRESULT expected;
  } cases[] = {
      {"its key on its channel", channel, key, S_OK},
      {"a guessed key", channel, key + 1, RPC_E_DISCONNECTED},
      {"its key on another thread's channel", ThreadChannelWindow(), key, RPC_E_DISCONNECTED},
      {"no channel at all", nullptr, key, RPC_E_DISCONNECTED},
  };
  for (const Case& c : cases) {
    IDataObject* remote = ConnectRemoteDataObject(c.channel, c.key, false);
    EXPECT_EQ(remote->QueryGetData(&some), c.expected) << c.what;
    remote->Release();
  }

  lender.Run([&] { RevokeDataObject(key); });
  IDataObject* remote = ConnectRemoteDataObject(channel, key, false);
  EXPECT_EQ(remote->QueryGetData(&some), RPC_E_DISCONNECTED) << "taken back";
  remote->Release();
  EXPECT_EQ(LentDataObjectCount(), 0u);
  data->Release();
}

}  // namespace
