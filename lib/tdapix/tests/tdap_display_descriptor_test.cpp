// The announcement of a monitor: its descriptor (modes, size rule, the peer's check of one), the
// EDID it carries (a registry EDID with the link's range limits, or a synthetic one, which
// edid-decode reads as well), the monitor table of display changes and the command 5 messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_display_descriptor.h"
#include "lib/tdapix/tdap_edid.h"
#include "lib/tdapix/tdap_monitor_record.h"
#include "lib/tdapix/tdap_remote_display_message.h"

namespace {

using Modes = std::vector<TDBUS_DISPLAY_MODE>;

ULONG U32(const std::vector<BYTE>& bytes, size_t at) {
  ULONG value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}
ULONG U16(const BYTE* at) { return at[0] | at[1] << 8; }

// The EDID of a monitor record with `edid` as its registry EDID, announced with `modes` as source 3.
struct Announced {
  std::vector<BYTE> descriptor;
  std::vector<BYTE> edid;  // the EDID bytes the descriptor carries
};
Announced Announce(const Modes& modes, const std::vector<BYTE>& registryEdid = {}) {
  tdap::TdMonitorRecord record;
  record.gdiDisplayNumber = 2;
  record.edidLength = static_cast<ULONG>(registryEdid.size());
  if (!registryEdid.empty()) std::memcpy(record.edid, registryEdid.data(), registryEdid.size());
  Announced a;
  a.descriptor = tdap::BuildMonitorDescriptor(3, record, modes);
  const size_t edidAt = 12 + 8 * U32(a.descriptor, 4);
  a.edid.assign(a.descriptor.begin() + edidAt, a.descriptor.begin() + edidAt + U32(a.descriptor, 8));
  return a;
}

std::vector<BYTE> Slice(const std::vector<BYTE>& b, size_t at, size_t n) {
  return std::vector<BYTE>(b.begin() + at, b.begin() + at + n);
}

// What edid-decode makes of the base block; empty when it is not installed.
std::string EdidDecode(const std::vector<BYTE>& edid) {
  if (std::system("command -v edid-decode >/dev/null 2>&1") != 0) return {};
  char path[] = "/tmp/tdap_edid_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(edid.data()), 128);
  std::string text;
  if (FILE* out = popen((std::string("edid-decode --check ") + path + " 2>&1").c_str(), "r")) {
    char chunk[512];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, out)) > 0) text.append(chunk, n);
    pclose(out);
  }
  std::remove(path);
  return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TdapDisplayDescriptor, ModesAscendOnceAndTheSizeCountsEveryAcceptedMode) {
  Modes fourteen;
  for (USHORT i = 0; i < 14; ++i) fourteen.push_back({static_cast<USHORT>(2000 - 100 * i), 768, 32, 60});
  Modes withRepeat = fourteen;
  withRepeat.push_back(fourteen[5]);
  struct Case {
    const char* name;
    Modes modes;
    ULONG size, count;
  } cases[] = {
      {"no mode", {}, 640, 0},
      {"fourteen", fourteen, 640, 14},
      {"one listed twice", withRepeat, 768, 14},  // 15 counted: 12 + 120 + 512 = 644 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Announced a = Announce(c.modes);
    ASSERT_EQ(a.descriptor.size(), c.size);
    EXPECT_EQ(U32(a.descriptor, 0), 3u);
    EXPECT_EQ(U32(a.descriptor, 4), c.count);
    EXPECT_EQ(U32(a.descriptor, 8), 512u);
    const Modes listed = tdap::DescriptorModes(a.descriptor.data());
    for (size_t i = 1; i < listed.size(); ++i) EXPECT_LT(listed[i - 1].Width, listed[i].Width);
    const size_t end = 12 + 8 * c.count + 512;
    for (size_t i = end; i < a.descriptor.size(); ++i) ASSERT_EQ(a.descriptor[i], 0) << i;
  }
}

TEST(TdapDisplayDescriptor, AListTooLongForSixteenBitsKeepsItsLargestModes) {
  Modes many;
  for (ULONG i = 0; i < 9000; ++i) many.push_back({static_cast<USHORT>(640 + i), 480, 32, 60});
  const std::vector<BYTE> d = tdap::BuildDisplayDescriptor(1, many, nullptr, 0);
  ASSERT_LE(d.size(), 0xFFFFu);
  ASSERT_TRUE(tdap::IsWellFormedDescriptor(d.data(), static_cast<ULONG>(d.size()), static_cast<ULONG>(d.size())));
  const Modes listed = tdap::DescriptorModes(d.data());
  ASSERT_EQ(listed.size(), tdap::kMaxDescriptorModes);
  EXPECT_EQ(listed.back().Width, 640 + 8999);
  EXPECT_EQ(listed.front().Width, 640 + 9000 - tdap::kMaxDescriptorModes);
}

TEST(TdapDisplayDescriptor, APeersDescriptorIsUsedOnlyWhenWellFormed) {
  const std::vector<BYTE> good = tdap::BuildDisplayDescriptor(4, Modes(3, {1024, 768, 32, 60}), nullptr, 0);
  auto with = [&](size_t at, ULONG value) {
    std::vector<BYTE> d = good;
    std::memcpy(d.data() + at, &value, sizeof(value));
    return d;
  };
  std::vector<BYTE> shortOne(good.begin(), good.begin() + 512);
  std::vector<BYTE> ragged = good;
  ragged.resize(good.size() + 1);
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    ULONG announced;
    bool usable;
  } cases[] = {
      {"as built", good, 640, true},
      {"display id 31", with(0, 31), 640, true},
      {"display id 32", with(0, 32), 640, false},
      {"EDID of 512 bytes", with(8, 512), 640, true},
      {"EDID of 513 bytes", with(8, 513), 640, false},
      {"more modes than the bytes hold", with(4, 15), 640, false},
      {"a huge mode count", with(4, 0x20000000), 640, false},
      {"not whole 128-byte units", ragged, 641, false},
      {"shorter than an EDID area", shortOne, 512, false},
      {"not the announced length", good, 768, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tdap::IsWellFormedDescriptor(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), c.announced),
              c.usable)
        << c.name;
}

TEST(TdapSyntheticEdid, WithoutAModeTheTimingIsZeroButImageSizeAndFlagsStay) {
  const Announced a = Announce({});  // a monitor without a 32-bit mode lists none
  ASSERT_EQ(a.edid.size(), 512u);
  const std::vector<BYTE> timing = Slice(a.edid, 54, 18);
  const std::vector<BYTE> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x0E, 0x11, 0, 0, 0x1E};
  EXPECT_EQ(timing, expected);
  EXPECT_EQ(Slice(a.edid, 35, 3), std::vector<BYTE>(3, 0));
  EXPECT_EQ(Slice(a.edid, 38, 16), std::vector<BYTE>(16, 0x01));
  EXPECT_EQ(a.edid[127], tdap::EdidChecksum(a.edid.data()));
  for (size_t i = 128; i < a.edid.size(); ++i) ASSERT_EQ(a.edid[i], 0) << i;
}

TEST(TdapSyntheticEdid, TheBaseBlockNamesTheLinkAndTheMonitor) {
  const Announced a = Announce({{1920, 1080, 32, 60}});
  const std::vector<BYTE> start = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x2E, 0xD4, 0x20,
                                   0x18, 0x40, 0xE2, 0x01, 0x00, 1,    22,   1,    3,    0x0E, 48,
                                   27,   0x78, 0x2E, 0x35, 0x85, 0xA6, 0x56, 0x48, 0x9A, 0x24, 0x12,
                                   0x50, 0x54};
  EXPECT_EQ(Slice(a.edid, 0, start.size()), start);
  const std::string serial("\0\0\0\xFF\0" "00000002-03\n ", 18);
  const std::string name("\0\0\0\xFC\0" "Tandor-03\n   ", 18);
  const std::vector<BYTE> limits = {0, 0, 0, 0xFD, 0, 0x32, 0x4B, 0x18, 0x52, 0x15, 0, 0x0A, 0x20, 0x20,
                                    0x20, 0x20, 0x20, 0x20};
  EXPECT_EQ(Slice(a.edid, 72, 18), std::vector<BYTE>(serial.begin(), serial.end()));
  EXPECT_EQ(Slice(a.edid, 90, 18), limits);
  EXPECT_EQ(Slice(a.edid, 108, 18), std::vector<BYTE>(name.begin(), name.end()));
  EXPECT_EQ(a.edid[126], 0);
  EXPECT_EQ(a.edid[127], tdap::EdidChecksum(a.edid.data()));
}

struct TimingCase {
  const char* name;
  Modes modes;
  ULONG clock, hActive, hBlank, vActive, vBlank;
  std::vector<BYTE> established;  // bytes 35 to 37
  std::vector<BYTE> standard;     // bytes 38 to 53
  std::string decoded;            // what edid-decode shows of the preferred timing
};

std::vector<BYTE> Standard(std::vector<BYTE> written) {
  written.resize(16, 0x01);
  return written;
}

TEST(TdapSyntheticEdid, ThePreferredModeAndTheTimingsBelowIt) {
  const Modes common = {{640, 480, 32, 60},   {800, 600, 32, 60},   {1024, 768, 32, 60},  {1024, 768, 32, 75},
                        {1280, 720, 32, 60},  {1280, 1024, 32, 60}, {1440, 900, 32, 60},  {1680, 1050, 32, 60},
                        {1366, 700, 32, 60},  {1920, 1080, 32, 60}};
  const TimingCase cases[] = {
      {"1920 x 1080 at 60", {{1920, 1080, 32, 60}}, 14192, 1920, 211, 1080, 30, {0, 0, 0}, Standard({}), "1920x1080"},
      {"a common list", common, 14192, 1920, 211, 1080, 30, {0x21, 0x0A, 0},
       // 1680 x 1050 and 1440 x 900 (16:10), 1280 x 1024 (5:4), 1280 x 720 (16:9); 1366 x 700 has no ratio
       Standard({0xB3, 0x00, 0x95, 0x00, 0x81, 0x80, 0x81, 0xC0}), "1920x1080"},
      {"too large for a detailed timing above", {{1920, 1080, 32, 144}, {2560, 1440, 32, 144}, {3840, 2160, 32, 120}},
       60547, 2560, 281, 1440, 40, {0, 0, 0}, Standard({}), "2560x1440"},
      {"a 1600-wide mode", {{1600, 1200, 32, 60}}, 15814, 1600, 512, 1200, 48, {0, 0, 0}, Standard({}), "1600x1200"},
      // A standard timing holds widths up to 2288 and 60 to 123 Hz: these two are left out.
      {"standard timings that do not fit", {{1920, 1200, 32, 124}, {2304, 1440, 32, 60}, {2560, 1600, 32, 60}},
       28023, 2560, 281, 1600, 44, {0, 0, 0}, Standard({}), "2560x1600"},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Announced a = Announce(c.modes);
    const BYTE* t = a.edid.data() + 54;
    EXPECT_EQ(U16(t), c.clock);
    EXPECT_EQ(t[2] | (t[4] >> 4) << 8, c.hActive);
    EXPECT_EQ(t[3] | (t[4] & 0xF) << 8, c.hBlank);
    EXPECT_EQ(t[5] | (t[7] >> 4) << 8, c.vActive);
    EXPECT_EQ(t[6] | (t[7] & 0xF) << 8, c.vBlank);
    EXPECT_EQ(t[8] | ((t[11] >> 6) & 3) << 8, (c.hBlank - c.hBlank / 4) / 4);
    EXPECT_EQ(t[9] | ((t[11] >> 4) & 3) << 8, c.hBlank / 4);
    EXPECT_EQ((t[10] >> 4) | ((t[11] >> 2) & 3) << 4, (c.vBlank - c.vBlank / 4) / 4);
    EXPECT_EQ((t[10] & 0xF) | (t[11] & 3) << 4, c.vBlank / 4);
    EXPECT_EQ(t[17], 0x1E);
    EXPECT_EQ(Slice(a.edid, 35, 3), c.established);
    EXPECT_EQ(Slice(a.edid, 38, 16), c.standard);
    const std::string decoded = EdidDecode(a.edid);
    if (std::getenv("TDAP_SHOW_EDID") != nullptr) std::printf("%s\n", decoded.c_str());
    if (decoded.empty()) continue;  // edid-decode is not installed
    EXPECT_TRUE(Has(decoded, "DTD 1:") && Has(decoded, c.decoded)) << decoded;
    EXPECT_TRUE(Has(decoded, "'Tandor-03'")) << decoded;
    EXPECT_TRUE(Has(decoded, "'00000002-03'")) << decoded;
    EXPECT_FALSE(Has(decoded, "Checksum: 0x") && Has(decoded, "(should be")) << decoded;
  }
}

// A 1.3 base block of a real-looking monitor, with or without a range limits descriptor.
std::vector<BYTE> RegistryEdid(BYTE revision, bool withLimits) {
  std::vector<BYTE> edid(128, 0);
  const BYTE header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(edid.data(), header, 8);
  edid[8] = 0x10;
  edid[9] = 0xAC;
  edid[18] = 1;
  edid[19] = revision;
  edid[72 + 3] = 0xFC;
  std::memcpy(edid.data() + 77, "Office\n     ", 13);
  if (withLimits) {
    const BYTE limits[18] = {0, 0, 0, 0xFD, 0, 0x38, 0x4C, 0x1E, 0x53, 0x11, 0, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(edid.data() + 90, limits, 18);
  }
  edid[127] = tdap::EdidChecksum(edid.data());
  return edid;
}

TEST(TdapRegistryEdid, KeptWithTheLinksRangeLimitsOrReplaced) {
  const Modes modes = {{1280, 1024, 32, 60}};
  std::vector<BYTE> rewritten = RegistryEdid(3, true);
  const BYTE linkLimits[18] = {0, 0, 0, 0xFD, 0, 0x32, 0x4B, 0x18, 0x52, 0x15, 0, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  std::memcpy(rewritten.data() + 90, linkLimits, 18);
  rewritten[127] = tdap::EdidChecksum(rewritten.data());
  struct Case {
    const char* name;
    std::vector<BYTE> registry;
    std::vector<BYTE> announced;  // empty: the synthetic EDID
  } cases[] = {
      {"1.3 with range limits", RegistryEdid(3, true), rewritten},
      {"1.3 without range limits", RegistryEdid(3, false), RegistryEdid(3, false)},
      {"1.4", RegistryEdid(4, true), {}},
      {"100 bytes", Slice(RegistryEdid(3, true), 0, 100), {}},
      {"no EDID", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Announced a = Announce(modes, c.registry);
    if (c.announced.empty()) {
      ASSERT_EQ(a.edid.size(), 512u);
      EXPECT_EQ(a.edid[8], 0x2E);
      EXPECT_EQ(a.edid[127], tdap::EdidChecksum(a.edid.data()));
    } else {
      EXPECT_EQ(a.edid, c.announced);
    }
  }
}

tdap::TdActivePath Path(ULONG source, ULONG target, SHORT x, SHORT y) {
  tdap::TdActivePath p;
  p.sourceId = source;
  p.targetId = target;
  p.gdiDisplayNumber = static_cast<LONG>(source + 1);
  p.mode = {1920, 1080, 32, 60, 1, 0};
  p.x = x;
  p.y = y;
  p.deviceName = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + source));
  return p;
}

TEST(TdapMonitorTable, EachDisplayChangeSaysWhatBecomesOfEveryMonitor) {
  using tdap::MonitorChange;
  const std::vector<tdap::TdActivePath> before = {Path(0, 100, 0, 0), Path(1, 101, 1920, 0), Path(2, 102, -1920, 0)};
  struct Case {
    const char* name;
    std::vector<tdap::TdActivePath> after;
    MonitorChange source0, source1, source2;
  } cases[] = {
      {"unchanged", before, MonitorChange::kNone, MonitorChange::kNone, MonitorChange::kNone},
      {"one moved", {Path(0, 100, 0, 0), Path(1, 101, 1920, 200), Path(2, 102, -1920, 0)}, MonitorChange::kNone,
       MonitorChange::kMoved, MonitorChange::kNone},
      {"one cloned onto another",
       {Path(0, 100, 0, 0), Path(0, 101, 0, 0), Path(2, 102, -1920, 0)},
       MonitorChange::kChanged, MonitorChange::kRemoved, MonitorChange::kNone},
      {"another monitor on a source", {Path(0, 100, 0, 0), Path(1, 103, 1920, 0), Path(2, 102, -1920, 0)},
       MonitorChange::kNone, MonitorChange::kChanged, MonitorChange::kNone},
      {"one gone", {Path(0, 100, 0, 0), Path(1, 101, 1920, 0)}, MonitorChange::kNone, MonitorChange::kNone,
       MonitorChange::kRemoved},
  };
  static tdap::TdMonitorRecord old[tdap::kMonitorSlots], fresh[tdap::kMonitorSlots];
  tdap::FillMonitorTable(before, old);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tdap::FillMonitorTable(c.after, fresh);
    EXPECT_EQ(tdap::CompareMonitor(old[0], fresh[0]), c.source0);
    EXPECT_EQ(tdap::CompareMonitor(old[1], fresh[1]), c.source1);
    EXPECT_EQ(tdap::CompareMonitor(old[2], fresh[2]), c.source2);
    EXPECT_EQ(tdap::CompareMonitor(old[5], fresh[5]), MonitorChange::kNone);
  }
}

TEST(TdapMonitorTable, AClonePairIsOneMonitorAndMovingTheCloneOnlyMovesIt) {
  static tdap::TdMonitorRecord old[tdap::kMonitorSlots], fresh[tdap::kMonitorSlots];
  tdap::FillMonitorTable({Path(0, 100, 0, 0), Path(0, 101, 0, 0), Path(0, 101, 0, 0)}, old);
  EXPECT_TRUE(old[0].present);
  EXPECT_EQ(old[0].targetCount, 2u);
  EXPECT_FALSE(old[1].present);
  old[0].announced = true;
  old[0].descriptor = {1, 2, 3};
  tdap::FillMonitorTable({Path(0, 101, 50, 0), Path(0, 100, 50, 0)}, fresh);
  EXPECT_EQ(tdap::CompareMonitor(old[0], fresh[0]), tdap::MonitorChange::kMoved);
  tdap::CopyMonitorRecord(old[0], fresh[0]);
  EXPECT_EQ(old[0].x, 50);
  EXPECT_TRUE(old[0].announced);
  EXPECT_EQ(old[0].descriptor.size(), 3u);
}

TEST(TdapRemoteDisplayMessage, TheAnnouncementsAsTheyGoOnTheWire) {
  tdap::TdMonitorRecord record;
  record.mode = {1920, 1200, 32, 0x13C, 1, 0};  // the refresh travels in its low byte
  record.gdiDisplayNumber = 0x102;
  record.x = -1920;
  record.y = 24;
  record.descriptor.assign(768, 0);
  const TdstMessage attach = tdap::MakeRemoteDisplayAttach(tdap::MonitorAttachPayload(record));
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(&attach), reinterpret_cast<const BYTE*>(&attach) + 128);
  EXPECT_EQ(Slice(bytes, 0, 8), (std::vector<BYTE>{'T', 'D', 's', 't', 0, 0, 5, 0}));
  EXPECT_EQ(U32(bytes, 16), 17u);
  EXPECT_EQ(U32(bytes, 20), 87u);
  EXPECT_EQ(Slice(bytes, 24, 17), (std::vector<BYTE>{1, 0x00, 0x03, 0, 0, 0x80, 0x07, 0xB0, 0x04, 32, 0, 0x3C, 0x02,
                                                     0x80, 0xF8, 24, 0}));
  EXPECT_EQ(Slice(bytes, 41, 87), std::vector<BYTE>(87, 0));

  const TdstMessage detach = tdap::MakeRemoteDisplayDetach(7);
  bytes.assign(reinterpret_cast<const BYTE*>(&detach), reinterpret_cast<const BYTE*>(&detach) + 128);
  EXPECT_EQ(bytes[6], 5);
  EXPECT_EQ(U32(bytes, 16), 17u);
  EXPECT_EQ(Slice(bytes, 24, 17), (std::vector<BYTE>{0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
