// Link mode 1 on a computer with two local monitors, over a topology stand-in that keeps the
// configuration as path records: the snapshot of the activation, the arrangement once the attached
// displays have settled (and again when a display numbered late gets its path), and the
// configuration put back exactly when link mode 1 ends.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_display_descriptor.h"
#include "lib/tdapix/tdap_master_displays.h"
#include "lib/tdapix/tests/answering_channel.h"
#include "testkit/condition_poll.h"

namespace {

using tdap::TdPathRecord;

constexpr ULONG kRemoteDisplays = 0x55443300;

TdPathRecord PathRecordOf(ULONG source, ULONG target, bool active, SHORT x, USHORT width, USHORT height) {
  TdPathRecord p;
  p.active = active;
  p.sourceId = source;
  p.targetId = target;
  p.hasMode = active;
  p.mode = {width, height, 32, 60, 1, 0};
  p.x = x;
  return p;
}

bool SamePaths(const std::vector<TdPathRecord>& a, const std::vector<TdPathRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TdPathRecord &p = a[i], &q = b[i];
    if (p.active != q.active || p.sourceId != q.sourceId || p.targetId != q.targetId || p.x != q.x || p.y != q.y ||
        p.mode.width != q.mode.width || p.mode.height != q.mode.height)
      return false;
  }
  return true;
}

// The configuration as paths: the two local monitors, and a path on every source for each
// virtual monitor that has appeared; a path of a numbered slot's monitor shows its remote display.
class PathTopology : public tdap::TdMasterTopology {
 public:
  std::vector<TdPathRecord> Now() {
    std::lock_guard guard(m_lock);
    return m_now;
  }
  int Commits() {
    std::lock_guard guard(m_lock);
    return m_commits;
  }
  // The monitor of link display number `n` appears.
  void MonitorAppears(ULONG n) {
    std::lock_guard guard(m_lock);
    for (ULONG s = 0; s < 4; ++s) m_now.push_back(PathRecordOf(s, kRemoteDisplays + n, false, 0, 0, 0));
  }

  bool TakeSnapshot(const tdap::TdRemoteDisplayTable&, std::vector<TdPathRecord>& saved) override {
    std::lock_guard guard(m_lock);
    m_snapshot = m_now;
    saved = m_now;
    return true;
  }
  void RestoreSnapshot() override {
    std::lock_guard guard(m_lock);
    m_now = m_snapshot;
  }
  void DropSnapshot() override {}
  bool CapturePaths(const tdap::TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& paths) override {
    std::lock_guard guard(m_lock);
    paths = m_now;
    for (TdPathRecord& p : paths) {
      for (ULONG i = 0; i < tdap::kRemoteDisplaySlots; ++i) {
        const tdap::TdRemoteDisplaySlot& slot = slots.Slot(i);
        if (!slot.InUse() || slot.linkDisplayNumber < 0 || p.targetId != kRemoteDisplays + slot.linkDisplayNumber) continue;
        p.remoteDisplayId = static_cast<LONG>(slot.DisplayId());
        p.remoteWidth = slot.width;
        p.remoteHeight = slot.height;
        p.remoteX = slot.x;
        p.remoteY = slot.y;
      }
    }
    return true;
  }
  void CommitPaths(const std::vector<TdPathRecord>& paths) override {
    std::lock_guard guard(m_lock);
    m_now = paths;
    ++m_commits;
  }

 private:
  std::mutex m_lock;
  std::vector<TdPathRecord> m_now = {PathRecordOf(0, 100, true, 0, 1920, 1080), PathRecordOf(1, 101, true, 1920, 1280, 1024)};
  std::vector<TdPathRecord> m_snapshot;
  int m_commits = 0;
};

struct AnnouncedDisplay {
  std::vector<BYTE> descriptor;
  TdRemoteDisplayAttach payload{};
};
AnnouncedDisplay AnnounceDisplay(ULONG id, USHORT width, SHORT x) {
  AnnouncedDisplay a;
  a.descriptor = tdap::BuildDisplayDescriptor(id, {{width, 1024, 32, 60}}, nullptr, 0);
  a.payload.kind = 1;
  a.payload.descriptorLength = static_cast<USHORT>(a.descriptor.size());
  a.payload.width = width;
  a.payload.height = 1024;
  a.payload.bitsPerPixel = 32;
  a.payload.x = x;
  return a;
}

class TdapMasterDisplaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_master.StartWorker(), S_OK);
    m_master.SetExtendedPosition(3);
    m_master.SetMainDisplaySite(1);
  }
  // Displays `numbers` numbered (display id n gets number n) and their monitors there.
  void NumberedAndShown(std::initializer_list<ULONG> numbers) {
    for (ULONG n : numbers) {
      m_channel.SetNumber(n, n);
      m_topology.MonitorAppears(n);
    }
  }
  HRESULT Attach(const AnnouncedDisplay& a) {
    return m_master.Attach(reinterpret_cast<const BYTE*>(&a.payload), a.descriptor.data());
  }
  // Waits until the quiet period after the last wake-up has ended.
  bool Settled(ULONG periods) {
    return tdlink::testing::PollUntil([&] { return m_master.QuietPeriodsEnded() >= periods; }, std::chrono::seconds(10));
  }
  // A display change once the quiet period after it has ended leaves the configuration alone.
  bool ALaterDisplayChangeCommitsNothing() {
    const int commits = m_topology.Commits();
    const ULONG periods = m_master.QuietPeriodsEnded();
    m_master.NotifyDisplayChange();
    return Settled(periods + 1) && m_topology.Commits() == commits;
  }
  // Waits until the remote paths placed are `placed` ("number@x,y").
  bool Placed(const std::vector<std::string>& placed) {
    return tdlink::testing::PollUntil([&] { return ActiveRemote() == placed; }, std::chrono::seconds(10));
  }
  std::vector<std::string> ActiveRemote() {
    std::vector<std::string> placed;
    for (const TdPathRecord& p : m_topology.Now())
      if (p.active && p.targetId >= kRemoteDisplays)
        placed.push_back(std::to_string(p.targetId - kRemoteDisplays) + "@" + std::to_string(p.x) + "," + std::to_string(p.y));
    return placed;
  }

  tdap_test::AnsweringChannel m_channel;
  PathTopology m_topology;
  tdap::TdMasterDisplays m_master{&m_channel, nullptr, &m_topology, 1};
};

TEST_F(TdapMasterDisplaysTest, TheDesktopIsArrangedOnceTheAttachedDisplaysHaveSettled) {
  NumberedAndShown({0, 1});
  m_master.SetLinkMode(1);
  ASSERT_EQ(Attach(AnnounceDisplay(0, 1280, 0)), S_OK);
  ASSERT_EQ(Attach(AnnounceDisplay(1, 1280, 1280)), S_OK);
  ASSERT_TRUE(Placed({"0@3200,0", "1@4480,0"}));
  // Arranged: a later display change leaves the desktop as the user makes it.
  EXPECT_TRUE(ALaterDisplayChangeCommitsNothing());
}

TEST_F(TdapMasterDisplaysTest, ADisplayAttachedAfterTheArrangementIsPlacedToo) {
  NumberedAndShown({0, 1});
  m_master.SetLinkMode(1);
  ASSERT_EQ(Attach(AnnounceDisplay(0, 1280, 0)), S_OK);
  ASSERT_TRUE(Placed({"0@3200,0"}));
  ASSERT_EQ(Attach(AnnounceDisplay(1, 1280, 1280)), S_OK);
  EXPECT_TRUE(Placed({"0@3200,0", "1@4480,0"}));
}

TEST_F(TdapMasterDisplaysTest, ADisplayNumberedLateIsPlacedAtTheNextDisplayChange) {
  NumberedAndShown({0});
  m_master.SetLinkMode(1);
  ASSERT_EQ(Attach(AnnounceDisplay(0, 1280, 0)), S_OK);
  ASSERT_EQ(Attach(AnnounceDisplay(1, 1280, 1280)), S_OK);
  ASSERT_TRUE(Placed({"0@3200,0"}));
  // The display service numbers the second display and its monitor appears: a display change.
  NumberedAndShown({1});
  m_master.NotifyDisplayChange();
  ASSERT_TRUE(Placed({"0@3200,0", "1@4480,0"}));
  EXPECT_TRUE(ALaterDisplayChangeCommitsNothing());
}

TEST_F(TdapMasterDisplaysTest, LeavingLinkMode1PutsTheConfigurationBackAndFreesEverySlot) {
  const std::vector<TdPathRecord> before = m_topology.Now();
  m_channel.SetNumber(0, 0);
  m_master.SetLinkMode(1);
  m_topology.MonitorAppears(0);
  ASSERT_EQ(Attach(AnnounceDisplay(0, 1280, 0)), S_OK);
  ASSERT_TRUE(Placed({"0@3200,0"}));
  m_master.SetLinkMode(0);
  EXPECT_TRUE(SamePaths(m_topology.Now(), before));
  EXPECT_FALSE(m_master.CopySlots().Slot(0).InUse());
  EXPECT_EQ(Attach(AnnounceDisplay(0, 1280, 0)), E_FAIL);
}

TEST_F(TdapMasterDisplaysTest, WithoutASideTheDisplaysAreAttachedButNeverArranged) {
  m_master.SetExtendedPosition(0);
  NumberedAndShown({0});
  m_master.SetLinkMode(1);
  ASSERT_EQ(Attach(AnnounceDisplay(0, 1280, 0)), S_OK);
  ASSERT_TRUE(Settled(1));
  EXPECT_EQ(m_topology.Commits(), 0);
  EXPECT_TRUE(m_master.CopySlots().Slot(0).InUse());
}

}  // namespace
