// The remote display slots against the scripted link device's control channel: what reaches the
// bus driver for attaches and detaches, the 32-slot limit, link mode 1 only, a re-attach, a failed
// attach undone, the peer's bad descriptors dropped, and the link display numbers asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "lib/tdapix/tdap_display_descriptor.h"
#include "lib/tdapix/tdap_remote_display_table.h"
#include "lib/tdapix/tests/library_on_link_device.h"
#include "tdbus_ioctl.h"

namespace {

constexpr ULONG kTableMessage = 128;

class RecordingTouch : public tdap::TdTouchSlots {
 public:
  void EnableTouchSlot(ULONG displayId, int peerDisplayNumber) override { calls.emplace_back(displayId, peerDisplayNumber); }
  std::vector<std::pair<ULONG, int>> calls;
};

// The attach payload and descriptor of display `id`.
struct Announcement {
  std::vector<BYTE> descriptor;
  BYTE payload[17] = {};
};
Announcement Announce(ULONG id, USHORT width = 1920, BYTE peerNumber = 2) {
  Announcement a;
  a.descriptor = tdap::BuildDisplayDescriptor(id, {{1024, 768, 32, 60}, {width, 1080, 32, 60}}, nullptr, 0);
  TdRemoteDisplayAttach attach{};
  attach.kind = 1;
  attach.descriptorLength = static_cast<USHORT>(a.descriptor.size());
  attach.width = width;
  attach.height = 1080;
  attach.bitsPerPixel = 32;
  attach.refresh = 60;
  attach.displayNumber = peerNumber;
  attach.x = -1920;
  std::memcpy(a.payload, &attach, sizeof(attach));
  return a;
}

class TdapRemoteDisplayTableTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void SetUp() override {
    LibraryOnLinkDevice::SetUp();
    ASSERT_EQ(CreateTandorSocket(&m_channel, nullptr, m_devicePath.c_str(), u"DmaSet1", m_buffer, kTableMessage, kTableMessage,
                                 kTableMessage),
              S_OK);
  }
  void TearDown() override {
    m_channel->Stop();
    m_channel->Release();
    LibraryOnLinkDevice::TearDown();
  }
  HRESULT Attach(const Announcement& a, bool active = true, tdap::TdTouchSlots* touch = nullptr) {
    return m_table.Attach(m_channel, touch != nullptr ? touch : &m_touch, active, a.payload, a.descriptor.data());
  }
  size_t Sent(ULONG code) { return m_link->ControlInputs(code).size(); }
  LONG SlotOf(ULONG id) {
    for (ULONG i = 0; i < tdap::kRemoteDisplaySlots; ++i)
      if (m_table.Slot(i).InUse() && m_table.Slot(i).DisplayId() == id) return static_cast<LONG>(i);
    return -1;
  }

  ITandorSocket* m_channel = nullptr;
  BYTE m_buffer[kTableMessage] = {};
  RecordingTouch m_touch;
  tdap::TdRemoteDisplayTable m_table;
};

TEST_F(TdapRemoteDisplayTableTest, AnAttachReachesTheBusDriverWithTheDescriptorAndItsTouchSlot) {
  const Announcement a = Announce(4, 1920, 3);
  ASSERT_EQ(Attach(a), S_OK);
  const auto inputs = m_link->ControlInputs(IOCTL_TDBUS_ATTACH_DISPLAY);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], a.descriptor);
  EXPECT_EQ(m_touch.calls, (std::vector<std::pair<ULONG, int>>{{4, 3}}));
  ASSERT_EQ(SlotOf(4), 0);
  const tdap::TdRemoteDisplaySlot& slot = m_table.Slot(0);
  EXPECT_EQ(slot.width, 1920);
  EXPECT_EQ(slot.x, -1920);
  EXPECT_EQ(slot.refresh, 60);
  EXPECT_EQ(slot.linkDisplayNumber, -1);
  EXPECT_EQ(m_table.AttachCount(), 1u);
}

TEST_F(TdapRemoteDisplayTableTest, ThirtyTwoDisplaysFitAndA33rdIdIsRefusedWithoutASend) {
  for (ULONG id = 0; id < 32; ++id) ASSERT_EQ(Attach(Announce(id)), S_OK) << id;
  EXPECT_EQ(Attach(Announce(32)), E_OUTOFMEMORY);
  EXPECT_EQ(Sent(IOCTL_TDBUS_ATTACH_DISPLAY), 32u);
  EXPECT_EQ(m_touch.calls.size(), 32u);
  // A slot freed by a detach takes the next display.
  ASSERT_EQ(m_table.Detach(m_channel, &m_touch, 17), S_OK);
  EXPECT_EQ(Attach(Announce(17)), S_OK);
  EXPECT_EQ(SlotOf(17), 17);
}

TEST_F(TdapRemoteDisplayTableTest, OutsideLinkMode1AnAttachFailsAndLeavesNoSlot) {
  EXPECT_EQ(Attach(Announce(6), false), E_FAIL);
  EXPECT_EQ(SlotOf(6), -1);
  EXPECT_EQ(Sent(IOCTL_TDBUS_ATTACH_DISPLAY), 0u);
  EXPECT_TRUE(m_touch.calls.empty());
  EXPECT_EQ(m_table.AttachCount(), 0u);
}

TEST_F(TdapRemoteDisplayTableTest, AReattachKeepsItsSlotAndIsSentAgain) {
  ASSERT_EQ(Attach(Announce(1)), S_OK);
  ASSERT_EQ(Attach(Announce(2)), S_OK);
  ASSERT_EQ(Attach(Announce(1, 2560)), S_OK);
  EXPECT_EQ(SlotOf(1), 0);
  EXPECT_EQ(m_table.Slot(0).width, 2560);
  EXPECT_EQ(Sent(IOCTL_TDBUS_ATTACH_DISPLAY), 3u);
  EXPECT_EQ(m_table.AttachCount(), 3u);
}

TEST_F(TdapRemoteDisplayTableTest, AFailedAttachIsUndone) {
  ASSERT_EQ(Attach(Announce(1)), S_OK);
  m_link->Behaviour().attachStatus = STATUS_UNSUCCESSFUL;
  EXPECT_TRUE(FAILED(Attach(Announce(5, 1920, 4))));
  EXPECT_EQ(SlotOf(5), -1);
  EXPECT_EQ(m_table.AttachCount(), 1u);
  EXPECT_EQ(m_touch.calls, (std::vector<std::pair<ULONG, int>>{{1, 2}, {5, 4}, {5, 0}}));
  // A failing attach of a display the bus driver already has keeps its record.
  EXPECT_TRUE(FAILED(Attach(Announce(1, 2560))));
  ASSERT_EQ(SlotOf(1), 0);
  EXPECT_EQ(m_table.Slot(0).width, 1920);
  // The freed slot is taken by the next display.
  m_link->Behaviour().attachStatus = STATUS_SUCCESS;
  ASSERT_EQ(Attach(Announce(6)), S_OK);
  EXPECT_EQ(SlotOf(6), 1);
}

TEST_F(TdapRemoteDisplayTableTest, WithoutATouchControlTheTouchCallsAreSkipped) {
  tdap::TdRemoteDisplayTable table;
  const Announcement a = Announce(3);
  EXPECT_EQ(table.Attach(m_channel, nullptr, true, a.payload, a.descriptor.data()), S_OK);
  EXPECT_EQ(table.Detach(m_channel, nullptr, 3), S_OK);
  EXPECT_EQ(Sent(IOCTL_TDBUS_DETACH_DISPLAY), 1u);
}

TEST_F(TdapRemoteDisplayTableTest, ADetachFreesTheSlotAndAnUnknownOneIsStillSent) {
  ASSERT_EQ(Attach(Announce(2)), S_OK);
  EXPECT_EQ(m_table.Detach(m_channel, &m_touch, 2), S_OK);
  EXPECT_EQ(SlotOf(2), -1);
  EXPECT_EQ(m_table.Detach(m_channel, &m_touch, 9), S_OK);
  const auto detaches = m_link->ControlInputs(IOCTL_TDBUS_DETACH_DISPLAY);
  ASSERT_EQ(detaches.size(), 2u);
  EXPECT_EQ(detaches[1], (std::vector<BYTE>{9, 0, 0, 0}));
  EXPECT_EQ(m_touch.calls.back(), (std::pair<ULONG, int>{9, 0}));
  EXPECT_EQ(m_table.Detach(nullptr, &m_touch, 2), E_FAIL);
}

TEST_F(TdapRemoteDisplayTableTest, ThePeersBadDescriptorsAreDropped) {
  auto with = [](ULONG at, ULONG value) {
    Announcement a = Announce(7);
    std::memcpy(a.descriptor.data() + at, &value, sizeof(value));
    return a;
  };
  Announcement ragged = Announce(7);
  ragged.payload[1] = 0x81;  // 641
  ragged.payload[2] = 0x02;
  ragged.descriptor.resize(641);
  Announcement empty = Announce(7);
  empty.payload[1] = empty.payload[2] = 0;
  const struct {
    const char* name;
    Announcement a;
  } cases[] = {
      {"display id 32", with(0, 32)},        {"an EDID of 600 bytes", with(8, 600)},
      {"modes past the bytes", with(4, 20)}, {"not whole 128-byte units", ragged},
      {"no descriptor", empty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Attach(c.a), E_INVALIDARG) << c.name;
    EXPECT_EQ(SlotOf(7), -1) << c.name;
  }
  EXPECT_EQ(Sent(IOCTL_TDBUS_ATTACH_DISPLAY), 0u);
  EXPECT_TRUE(m_touch.calls.empty());
  EXPECT_EQ(m_table.Attach(m_channel, &m_touch, true, nullptr, Announce(7).descriptor.data()), E_INVALIDARG);
}

TEST_F(TdapRemoteDisplayTableTest, LinkDisplayNumbersAreAskedForUntilKnown) {
  m_link->Behaviour().displayNumbers = {{1, 4}, {2, TDBUS_NO_DISPLAY_NUMBER}};
  for (ULONG id : {1u, 2u, 3u}) ASSERT_EQ(Attach(Announce(id)), S_OK);
  m_table.LearnDisplayNumbers(m_channel);
  EXPECT_EQ(m_table.Slot(SlotOf(1)).linkDisplayNumber, 4);
  EXPECT_EQ(m_table.Slot(SlotOf(2)).linkDisplayNumber, -1);  // not numbered yet
  EXPECT_EQ(m_table.Slot(SlotOf(3)).linkDisplayNumber, -1);  // the driver does not know it
  m_link->Behaviour().displayNumbers = {{1, 9}, {2, 5}};
  m_table.LearnDisplayNumbers(m_channel);
  EXPECT_EQ(m_table.Slot(SlotOf(1)).linkDisplayNumber, 4);  // known numbers are not asked again
  EXPECT_EQ(m_table.Slot(SlotOf(2)).linkDisplayNumber, 5);
  EXPECT_EQ(Sent(IOCTL_TDBUS_GET_DISPLAY_NUMBER), 5u);
  m_table.FreeAll();
  EXPECT_EQ(SlotOf(1), -1);
  EXPECT_EQ(m_table.Slot(0).linkDisplayNumber, -1);
}

}  // namespace
