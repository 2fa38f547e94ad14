// The control channel against the scripted link device: message parts, the send queue across a
// stop, a write the driver holds past the time-out, and I/O controls the driver holds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tdap_socket.h"
#include "lib/tdapix/tests/library_on_link_device.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "tdbus_ioctl.h"
#include "testkit/condition_poll.h"
#include "testkit/temp_drives.h"

namespace {

using tdft_test::LinkTestDevice;

constexpr ULONG kSocketMessage = 128;

class RecordingCallback : public ITandorSocketCallback {
 public:
  void STDMETHODCALLTYPE ReservedFirst() override {}
  void STDMETHODCALLTYPE OnClose(ITandorSocket*) override {
    closes.fetch_add(1);
    closeThread.store(GetCurrentThreadId());
  }
  HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket*, const void*, ULONG) override { return S_OK; }
  void STDMETHODCALLTYPE ReservedLast() override {}

  std::atomic<int> closes{0};
  std::atomic<DWORD> closeThread{0};
};

class TdapSocketTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void TearDown() override {
    if (m_socket != nullptr) {
      m_socket->Stop();
      m_socket->Release();
    }
    LibraryOnLinkDevice::TearDown();
  }
  void Open() {
    ASSERT_EQ(CreateTandorSocket(&m_socket, nullptr, m_devicePath.c_str(), u"DmaSet1", m_buffer, kSocketMessage, kSocketMessage,
                                 kSocketMessage),
              S_OK);
  }

  ITandorSocket* m_socket = nullptr;
  BYTE m_buffer[kSocketMessage] = {};
  RecordingCallback m_callback;
};

TEST_F(TdapSocketTest, TheFactoryRefusesBadArgumentsAndPathsThatDoNotFit) {
  ITandorSocket* s = nullptr;
  EXPECT_EQ(CreateTandorSocket(nullptr, nullptr, m_devicePath.c_str(), u"DmaSet1", m_buffer, 1, 1, 1), E_INVALIDARG);
  EXPECT_EQ(CreateTandorSocket(&s, nullptr, u"", u"DmaSet1", m_buffer, 1, 1, 1), E_INVALIDARG);
  EXPECT_EQ(CreateTandorSocket(&s, nullptr, m_devicePath.c_str(), u"DmaSet1", nullptr, 1, 1, 1), E_INVALIDARG);
  EXPECT_EQ(CreateTandorSocket(&s, nullptr, m_devicePath.c_str(), u"DmaSet1", m_buffer, 1, 0, 1), E_INVALIDARG);
  // One character more than fits, with the channel name behind it: refused, not cut.
  const std::u16string longPath = m_devicePath + std::u16string(260 - m_devicePath.size() - 8, u'x');
  EXPECT_EQ(CreateTandorSocket(&s, nullptr, longPath.c_str(), u"DmaSet1", m_buffer, 1, 1, 1), E_INVALIDARG);
  EXPECT_EQ(CreateTandorSocket(&s, nullptr, (m_devicePath + u"x").c_str(), u"DmaSet1", m_buffer, 1, 1, 1),
            TDAP_E_NO_CHANNEL);
  EXPECT_EQ(s, nullptr);
}

TEST_F(TdapSocketTest, EmptyPartsAreSkippedAndHeadAndDataLeaveInOrder) {
  Open();
  ASSERT_EQ(m_socket->Start(&m_callback, false), S_OK);
  const BYTE head[100] = {1}, data[28] = {2};
  EXPECT_EQ(m_socket->Send(nullptr, 0, nullptr, 0, TRUE), 0u);
  EXPECT_EQ(m_socket->Send(head, 0, nullptr, 5, FALSE), 0u);
  // Written at once: the head, then the data; queued: one buffer with both.
  EXPECT_EQ(m_socket->Send(head, sizeof(head), data, sizeof(data), TRUE), kSocketMessage);
  EXPECT_EQ(m_socket->Send(head, sizeof(head), data, sizeof(data), FALSE), kSocketMessage);
  EXPECT_EQ(m_socket->Send(nullptr, 0, data, sizeof(data), FALSE), sizeof(data));
  ASSERT_TRUE(m_link->WaitForWrites(4));
  const auto writes = m_link->Writes();
  std::vector<size_t> lengths;
  for (const auto& w : writes) lengths.push_back(w.size());
  EXPECT_EQ(lengths, (std::vector<size_t>{100, 28, kSocketMessage, 28}));
  EXPECT_EQ(writes[2][0], 1);
  EXPECT_EQ(writes[2][100], 2);
  EXPECT_EQ(m_callback.closes.load(), 0);
}

TEST_F(TdapSocketTest, StopDropsQueuedMessagesAndALaterStartSendsOnlyNewOnes) {
  Open();
  m_link->Behaviour().holdWrites = true;
  ASSERT_EQ(m_socket->Start(&m_callback, false), S_OK);
  const BYTE old[kSocketMessage] = {1}, fresh[kSocketMessage] = {9};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m_socket->Send(old, kSocketMessage, nullptr, 0, FALSE), kSocketMessage);
  ASSERT_TRUE(m_link->WaitForWrites(1));
  m_socket->Stop();  // cancels the held write, drops the two behind it
  m_link->Behaviour().holdWrites = false;
  ASSERT_EQ(m_socket->Start(&m_callback, false), S_OK);
  EXPECT_EQ(m_socket->Send(fresh, kSocketMessage, nullptr, 0, FALSE), kSocketMessage);
  ASSERT_TRUE(m_link->WaitForWrites(2));
  m_socket->Stop();
  const auto writes = m_link->Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1][0], 9);
  EXPECT_EQ(m_callback.closes.load(), 0);
}

TEST_F(TdapSocketTest, AWriteHeldPastTheTimeOutClosesOnceOnTheSendThreadAndTheChannelStaysFailed) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"socket", u"WaitBulkTimeout", u"1000", tdap::SettingsPath()));
  Open();
  m_link->Behaviour().holdWrites = true;
  ASSERT_EQ(m_socket->Start(&m_callback, false), S_OK);
  const BYTE message[kSocketMessage] = {};
  EXPECT_EQ(m_socket->Send(message, kSocketMessage, nullptr, 0, FALSE), kSocketMessage);
  ASSERT_TRUE(m_link->WaitForWrites(1));
  // The send thread gives up, cancels, and reports; Stop waits for it.
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return m_callback.closes.load() > 0; }, std::chrono::seconds(20)));
  EXPECT_NE(m_callback.closeThread.load(), GetCurrentThreadId());
  EXPECT_EQ(m_socket->Start(&m_callback, false), E_FAIL);
  EXPECT_EQ(m_socket->Send(message, kSocketMessage, nullptr, 0, FALSE), 0u);
  EXPECT_EQ(m_socket->Send(message, kSocketMessage, nullptr, 0, TRUE), 0u);
  m_socket->Stop();
  EXPECT_EQ(m_callback.closes.load(), 1);
  EXPECT_EQ(m_link->PendingReads(), 0u);
}

TEST_F(TdapSocketTest, AnIoControlTheDriverHoldsIsWaitedForAndCancelledOnlyByStop) {
  Open();
  m_link->Behaviour().holdControls = true;
  ULONG speed = 77;
  auto held = std::async(std::launch::async,
                         [&] { return m_socket->IoControl(IOCTL_TDBUS_GET_USB_SPEED, nullptr, 0, &speed, sizeof(speed)); });
  ASSERT_TRUE(m_link->WaitForPendingControls(1));
  m_link->CompleteControls(STATUS_SUCCESS);
  EXPECT_EQ(held.get(), S_OK);
  // Stopped while the driver holds it: E_FAIL only once the driver has let go of the buffer.
  auto stopped = std::async(std::launch::async,
                            [&] { return m_socket->IoControl(IOCTL_TDBUS_GET_USB_SPEED, nullptr, 0, &speed, sizeof(speed)); });
  ASSERT_TRUE(m_link->WaitForPendingControls(1));
  m_socket->Stop();
  EXPECT_EQ(stopped.get(), E_FAIL);
}

// An owner that lets go of the channel from inside its own callback, on the receive thread.
class ReleasingCallback : public RecordingCallback {
 public:
  HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket* channel, const void*, ULONG size) override {
    channel->Release();
    received.set_value(size);
    return S_OK;
  }
  std::promise<ULONG> received;
};

TEST_F(TdapSocketTest, TheLastReferenceDroppedInsideOnReceiveEndsTheChannelOnItsOwnThread) {
  Open();
  ReleasingCallback owner;
  ASSERT_EQ(m_socket->Start(&owner, true), S_OK);
  m_socket = nullptr;  // the callback holds the last word now
  m_link->Sends(std::vector<BYTE>(kSocketMessage, 0x54));
  EXPECT_EQ(owner.received.get_future().get(), kSocketMessage);
}

// An owner that stops the channel from inside its callback, on the receive thread.
class StoppingCallback : public RecordingCallback {
 public:
  HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket* channel, const void*, ULONG) override {
    channel->Stop();
    stopped.set_value();
    return S_OK;
  }
  std::promise<void> stopped;
};

TEST_F(TdapSocketTest, AStopOnTheReceiveThreadDoesNotWaitForItself) {
  Open();
  StoppingCallback owner;
  ASSERT_EQ(m_socket->Start(&owner, true), S_OK);
  m_link->Sends(std::vector<BYTE>(kSocketMessage, 0x54));
  owner.stopped.get_future().get();
  EXPECT_EQ(m_socket->Send(m_buffer, kSocketMessage, nullptr, 0, FALSE), 0u);
}

}  // namespace
