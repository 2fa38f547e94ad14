// The desktop of a computer with two local monitors and two of the peer's monitors attached: where
// each path goes for every side and main display site, the shared mode of a duplicate, and the
// arrangement that waits for a display numbered late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tdapix/tdap_desktop_arrangement.h"
#include "lib/tdapix/tdap_display_descriptor.h"
#include "lib/tdapix/tests/answering_channel.h"

namespace {

using tdap::TdPathRecord;

constexpr ULONG kRemote = 0x55443300;

TdPathRecord Local(ULONG source, ULONG target, SHORT x, USHORT width, USHORT height, bool active = true) {
  TdPathRecord p;
  p.active = active;
  p.sourceId = source;
  p.targetId = target;
  p.hasMode = true;
  p.mode = {width, height, 32, 60, 1, 0};
  p.x = x;
  p.gdiDeviceName = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + source));
  return p;
}

TdPathRecord Remote(ULONG source, ULONG number, LONG id, USHORT width, USHORT height, SHORT remoteX) {
  TdPathRecord p = Local(source, kRemote + number, 0, 0, 0, false);
  p.hasMode = false;
  p.mode.refresh = 59;
  p.remoteDisplayId = id;
  p.remoteWidth = width;
  p.remoteHeight = height;
  p.remoteBitsPerPixel = 32;
  p.remoteX = remoteX;
  return p;
}

const std::vector<TdPathRecord> kSaved = {Local(0, 100, 0, 1920, 1080), Local(1, 101, 1920, 1280, 1024)};

// The paths now: the two local ones, and each remote target offered on every source.
std::vector<TdPathRecord> PathsNow(bool secondRemote = true) {
  std::vector<TdPathRecord> paths = kSaved;
  for (ULONG s = 0; s < 4; ++s) {
    paths.push_back(Remote(s, 0, 0, 1920, 1200, 0));
    if (secondRemote) paths.push_back(Remote(s, 1, 1, 1280, 1024, 1920));
  }
  return paths;
}

std::vector<BYTE> Payload(const std::vector<BYTE>& descriptor, USHORT width, USHORT height, SHORT x) {
  TdRemoteDisplayAttach a{};
  a.kind = 1;
  a.descriptorLength = static_cast<USHORT>(descriptor.size());
  a.width = width;
  a.height = height;
  a.bitsPerPixel = 32;
  a.refresh = 60;
  a.x = x;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&a);
  return std::vector<BYTE>(bytes, bytes + sizeof(a));
}

class TdapDesktopArrangementTest : public ::testing::Test {
 protected:
  // The peer's two monitors attached, numbered 0 and 1 as the channel says.
  void AttachBoth(const std::vector<TDBUS_DISPLAY_MODE>& firstModes = {{1920, 1200, 32, 60}}) {
    const std::vector<BYTE> first = tdap::BuildDisplayDescriptor(0, firstModes, nullptr, 0);
    const std::vector<BYTE> second = tdap::BuildDisplayDescriptor(1, {{1280, 1024, 32, 60}}, nullptr, 0);
    ASSERT_EQ(m_slots.Attach(&m_channel, nullptr, true, Payload(first, 1920, 1200, 0).data(), first.data()), S_OK);
    ASSERT_EQ(m_slots.Attach(&m_channel, nullptr, true, Payload(second, 1280, 1024, 1920).data(), second.data()), S_OK);
    m_slots.LearnDisplayNumbers(&m_channel);
  }
  tdap::ArrangementResult Arrange(int side, int site, std::vector<TdPathRecord>& paths,
                                  std::vector<TDBUS_DISPLAY_MODE> localModes = {}) {
    tdap::TdArrangementRequest request;
    request.side = side;
    request.site = site;
    request.saved = &kSaved;
    request.desktop = tdap::DesktopBoundsOf(kSaved);
    request.slots = &m_slots;
    request.localPrimaryModes = std::move(localModes);
    return tdap::ArrangeDesktop(request, paths);
  }
  // "source:target@x,y WxH" of every active path.
  static std::vector<std::string> Active(const std::vector<TdPathRecord>& paths) {
    std::vector<std::string> active;
    for (const TdPathRecord& p : paths)
      if (p.active)
        active.push_back(std::to_string(p.sourceId) + ":" + std::to_string(p.targetId >= kRemote ? p.targetId - kRemote : p.targetId) +
                         "@" + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.mode.width) + "x" +
                         std::to_string(p.mode.height));
    return active;
  }

  tdap_test::AnsweringChannel m_channel;
  tdap::TdRemoteDisplayTable m_slots;
};

TEST_F(TdapDesktopArrangementTest, EachSideAndSiteGivesItsPositions) {
  m_channel.numbers = {{0, 0}, {1, 1}};
  AttachBoth();
  const struct {
    int side, site;
    std::vector<std::string> active;
  } cases[] = {
      {3, 1, {"0:100@0,0 1920x1080", "1:101@1920,0 1280x1024", "2:0@3200,0 1920x1200", "3:1@5120,0 1280x1024"}},
      {1, 1, {"0:100@0,0 1920x1080", "1:101@1920,0 1280x1024", "2:0@-3200,0 1920x1200", "3:1@-1280,0 1280x1024"}},
      {2, 1, {"0:100@0,0 1920x1080", "1:101@1920,0 1280x1024", "2:0@0,-1200 1920x1200", "3:1@1920,-1200 1280x1024"}},
      {4, 1, {"0:100@0,0 1920x1080", "1:101@1920,0 1280x1024", "2:0@0,1080 1920x1200", "3:1@1920,1080 1280x1024"}},
      {3, 2, {"0:100@-3200,0 1920x1080", "1:101@-1280,0 1280x1024", "2:0@0,0 1920x1200", "3:1@1920,0 1280x1024"}},
      {1, 2, {"0:100@3200,0 1920x1080", "1:101@5120,0 1280x1024", "2:0@0,0 1920x1200", "3:1@1920,0 1280x1024"}},
      {2, 2, {"0:100@0,1200 1920x1080", "1:101@1920,1200 1280x1024", "2:0@0,0 1920x1200", "3:1@1920,0 1280x1024"}},
      {4, 2, {"0:100@0,-1080 1920x1080", "1:101@1920,-1080 1280x1024", "2:0@0,0 1920x1200", "3:1@1920,0 1280x1024"}},
  };
  for (const auto& c : cases) {
    std::vector<TdPathRecord> paths = PathsNow();
    EXPECT_EQ(Arrange(c.side, c.site, paths), tdap::ArrangementResult::kArranged) << c.side << "/" << c.site;
    EXPECT_EQ(Active(paths), c.active) << c.side << "/" << c.site;
    for (const TdPathRecord& p : paths)
      if (p.active && p.IsRemote()) {
        const USHORT refresh = p.mode.refresh;  // a packed field, read by value
        EXPECT_EQ(refresh, 59);                 // the path's own refresh
      }
  }
  std::vector<TdPathRecord> paths = PathsNow();
  EXPECT_EQ(Arrange(0, 1, paths), tdap::ArrangementResult::kNotArranged);
  EXPECT_EQ(Arrange(3, 0, paths), tdap::ArrangementResult::kNotArranged);
  EXPECT_EQ(Active(paths), (std::vector<std::string>{"0:100@0,0 1920x1080", "1:101@1920,0 1280x1024"}));
}

TEST_F(TdapDesktopArrangementTest, ADuplicateSharesTheLargestModeBothHaveElse1024x768) {
  const struct {
    const char* name;
    std::vector<TDBUS_DISPLAY_MODE> peer, local;
    tdap::TdMonitorMode shared;
  } cases[] = {
      {"a shared mode", {{1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1920, 1200, 32, 60}},
       {{1920, 1080, 32, 60}, {1280, 1024, 32, 60}, {1024, 768, 32, 60}}, {1280, 1024, 32, 60, 1, 0}},
      {"one at another frequency", {{1280, 1024, 32, 75}}, {{1280, 1024, 32, 60}}, {1280, 1024, 32, 75, 1, 0}},
      {"none shared", {{1600, 1200, 32, 60}, {1920, 1200, 32, 60}}, {{1920, 1080, 32, 60}, {1280, 1024, 32, 60}},
       {1024, 768, 32, 60, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_slots.Clear();
    m_channel.numbers = {{0, 0}, {1, 1}};
    AttachBoth(c.peer);
    std::vector<TdPathRecord> paths = PathsNow();
    ASSERT_EQ(Arrange(3, 3, paths, c.local), tdap::ArrangementResult::kArranged);
    const std::string size = std::to_string(c.shared.width) + "x" + std::to_string(c.shared.height);
    EXPECT_EQ(Active(paths), (std::vector<std::string>{"0:100@0,0 " + size, "1:101@1920,0 1280x1024", "0:0@0,0 " + size}));
    for (const TdPathRecord& p : paths)
      if (p.active && p.sourceId == 0) {
        const USHORT refresh = p.mode.refresh, shared = c.shared.refresh;
        EXPECT_EQ(refresh, shared);
      }
  }
}

TEST_F(TdapDesktopArrangementTest, ADisplayNumberedLateIsPlacedWhenItArrives) {
  m_channel.numbers = {{0, 0}};  // the second display is not numbered yet
  AttachBoth();
  std::vector<TdPathRecord> paths = PathsNow(false);
  EXPECT_EQ(Arrange(3, 1, paths), tdap::ArrangementResult::kPending);
  EXPECT_EQ(Active(paths).back(), "2:0@3200,0 1920x1200");
  // Numbered now, but its monitor has no path yet.
  m_channel.numbers[1] = 1;
  m_slots.LearnDisplayNumbers(&m_channel);
  paths = PathsNow(false);
  EXPECT_EQ(Arrange(3, 1, paths), tdap::ArrangementResult::kPending);
  paths = PathsNow(true);
  EXPECT_EQ(Arrange(3, 1, paths), tdap::ArrangementResult::kArranged);
  EXPECT_EQ(Active(paths).back(), "3:1@5120,0 1280x1024");
  // Before the peer's monitors have any path, nothing is arranged but it is tried again.
  paths = kSaved;
  EXPECT_EQ(Arrange(3, 1, paths), tdap::ArrangementResult::kPending);
}

}  // namespace
