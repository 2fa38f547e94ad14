// The reader of received units and the settings the engine is made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/tditdrv/tdit_packet.h"
#include "drivers/tditcommon/service_parameters.h"
#include "drivers/tditdrv/engine_settings.h"
#include "drivers/tditdrv/tests/tdit_test_units.h"
#include "drivers/tditdrv/transfer_engine.h"
#include "platform/kernel/registry_hive.h"

namespace {

constexpr ULONG kUnit = 128;
const TDIT_PACKET_LIMITS kLimits{kUnit, 4, 28};

// A unit with the magic, the kind, payload and padding lengths and the entry count; the entries
// follow from offset 16.
std::vector<UCHAR> Unit(UCHAR kind, ULONG payload, ULONG padding, UCHAR count, const std::vector<UCHAR>& entries = {}) {
  return tdit_test::RawUnit(kind, payload, padding, tdit_test::Entries(count, entries));
}

using tdit_test::FixedEntry;

std::vector<UCHAR> VariableEntry(UCHAR type, UCHAR length, USHORT marker = 0x4449) {
  std::vector<UCHAR> entry(4 + length, 0xAB);
  entry[0] = type | 0x80;
  entry[1] = length;
  entry[2] = static_cast<UCHAR>(marker);
  entry[3] = static_cast<UCHAR>(marker >> 8);
  return entry;
}

std::vector<UCHAR> Joined(std::initializer_list<std::vector<UCHAR>> parts) {
  std::vector<UCHAR> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The outcome of reading a unit: the class and the types of the entries that lie inside it.
std::string Read(std::vector<UCHAR> unit, ULONG bytesRead = kUnit) {
  TDIT_PACKET_VIEW view;
  switch (TditCheckPacket(unit.data(), bytesRead, &kLimits, &view)) {
    case TditPacketNotTdit: return "not tdit";
    case TditPacketIgnored: return "ignored";
    case TditPacketHello: return "hello";
    case TditPacketEntries: break;
  }
  std::string walked = "entries";
  ULONG offset = 16, next = 0;
  for (UCHAR i = 0; i < view.Count; ++i) {
    PTDIT_ENTRY entry = TditEntryAt(&view, offset, &next);
    if (entry == nullptr) break;
    walked += " " + std::to_string(entry->Type);
    offset = next;
  }
  return walked;
}

struct UnitCase {
  const char* what;
  std::vector<UCHAR> unit;
  ULONG bytesRead;
  const char* outcome;
};

TEST(TditPacketReader, TakesOnlyWhatLiesInsideTheUnitAndThePayload) {
  auto badMagic = Unit(3, 32, 84, 1, FixedEntry(0x11, 12));
  badMagic[3] = 'T';
  const UnitCase cases[] = {
      {"two fixed entries, payload 60", Unit(3, 60, 56, 2, Joined({FixedEntry(0x11, 12), FixedEntry(0x11, 12)})), kUnit,
       "entries 17 17"},
      {"two fixed entries, payload 64", Unit(3, 64, 52, 2, Joined({FixedEntry(0x11, 12), FixedEntry(0x11, 12)})), kUnit,
       "ignored"},
      {"count 0", Unit(3, 4, 112, 0), kUnit, "ignored"},
      {"count above MaxNumConstDescriptors", Unit(3, 144, 0, 5), kUnit, "ignored"},
      {"fixed entry claiming 200 bytes", Unit(3, 32, 84, 1, FixedEntry(0x11, 200)), kUnit, "entries"},
      {"fixed entry of 24 bytes", Unit(3, 32, 84, 1, FixedEntry(0x12, 24)), kUnit, "entries 18"},
      {"variable entries walked past the payload", Unit(5, 4 + 20, 92, 3, Joined({VariableEntry(0x11, 12), VariableEntry(0x11, 100)})),
       kUnit, "entries 145"},
      {"variable entry whose length reaches past the unit", Unit(5, 112, 4, 1, VariableEntry(0x13, 255)), kUnit, "entries"},
      {"variable entry without its marker", Unit(5, 20, 96, 1, VariableEntry(0x11, 12, 0x4400)), kUnit, "entries"},
      {"variable count above MaxNumVariableDescriptors", Unit(5, 20, 96, 29, VariableEntry(0x11, 12)), kUnit, "ignored"},
      {"payload past the unit", Unit(5, 200, 0, 1, VariableEntry(0x11, 12)), kUnit, "ignored"},
      {"two-unit total length", Unit(5, 20, 96 + 128, 1, VariableEntry(0x11, 12)), kUnit, "ignored"},
      {"total not a multiple of the unit", Unit(5, 20, 90, 1, VariableEntry(0x11, 12)), kUnit, "ignored"},
      {"payload past the bytes read", Unit(5, 20, 96, 1, VariableEntry(0x11, 12)), 24, "ignored"},
      {"unknown kind", Unit(7, 20, 96, 1, VariableEntry(0x11, 12)), kUnit, "ignored"},
      {"kind read with its low five bits", Unit(0x23, 32, 84, 1, FixedEntry(0x11, 12)), kUnit, "entries 17"},
      {"short hello", Unit(1, 8, 108, 1), kUnit, "ignored"},
      {"hello", Unit(0x81, 16, 100, 1), kUnit, "hello"},
      {"wrong magic", badMagic, kUnit, "not tdit"},
      {"fewer bytes than a header", Unit(3, 32, 84, 1), 6, "ignored"},
      {"fewer bytes than the magic", badMagic, 3, "ignored"},
  };
  for (const UnitCase& c : cases) EXPECT_EQ(Read(c.unit, c.bytesRead), c.outcome) << c.what;
}

TEST(TditPacketWriter, FramesOneUnitThatTheReaderTakesBack) {
  std::vector<UCHAR> unit(kUnit, 0xCC);
  UCHAR record[12] = {1, 2, 3};
  ULONG used = TditEncodeEntry(unit.data() + 16, 0x11, record, sizeof record, TRUE);
  used += TditEncodeEntry(unit.data() + 16 + used, 0x21, record, 2, FALSE);
  unit[12] = 2;
  unit[13] = unit[14] = unit[15] = 0;
  EXPECT_EQ(TditFinishPacket(unit.data(), kUnit, 7, 5, 0, 4 + used), kUnit);
  EXPECT_EQ(unit[5], 7);
  EXPECT_EQ(unit[10] | unit[11] << 8, static_cast<int>(kUnit - 16 - used));
  EXPECT_EQ(unit[kUnit - 1], 0);  // padding zeroed
  EXPECT_EQ(Read(unit), "entries 145 33");
}

struct SettingsCase {
  ULONG packetSize;
  ULONG maxVariablePadding;  // 0: the default
  const char* zeroed;        // a setting set to 0, or null
  bool engine;
  USHORT largestVariable;
  UCHAR maxVariable, maxConst;
};

TEST(TditEngineSettings, GiveAnEngineOnlyForWholeUnitsWithRoomForAnEntry) {
  const SettingsCase cases[] = {
      {27, 0, nullptr, false, 0, 0, 0},
      {43, 0, nullptr, false, 0, 0, 0},
      {44, 0, nullptr, false, 0, 0, 0},  // room for one entry, but no power of two
      {100, 0, nullptr, false, 0, 0, 0},
      {128, 0, nullptr, true, 108, 28, 4},
      {128, 300, nullptr, true, 108, 28, 4},
      {4096, 0, nullptr, true, 255, 128, 128},  // a variable entry's length is one byte
      {4096, 300, nullptr, true, 255, 128, 128},
      {128, 0, "MaxNumVariableDescriptors", false, 0, 0, 0},
      {128, 0, "MaxNumConstDescriptors", false, 0, 0, 0},
      {128, 0, "MaxVariablePaddingSize", true, 0, 28, 4},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.packetSize) + " " + (c.zeroed ? c.zeroed : ""));
    TDIT_ENGINE_SETTINGS settings{};
    TditDefaultSettings(c.packetSize, &settings);
    if (c.maxVariablePadding != 0) settings.MaxVariablePaddingSize = c.maxVariablePadding;
    std::string zeroed = c.zeroed ? c.zeroed : "";
    if (zeroed == "MaxNumVariableDescriptors") settings.MaxNumVariableDescriptors = 0;
    if (zeroed == "MaxNumConstDescriptors") settings.MaxNumConstDescriptors = 0;
    if (zeroed == "MaxVariablePaddingSize") settings.MaxVariablePaddingSize = 0;
    TDIT_ENGINE_LIMITS limits = TditEngineLimits(&settings);
    EXPECT_EQ(limits.Valid != FALSE, c.engine);
    if (!c.engine) continue;
    EXPECT_EQ(limits.LargestVariablePayload, c.largestVariable);
    EXPECT_EQ(limits.MaxNumVariableDescriptors, c.maxVariable);
    EXPECT_EQ(limits.MaxNumConstDescriptors, c.maxConst);
  }
}

TEST(TditEngineSettings, AreReadFromTheParametersKeyWithDefaultsThatFollowThePacketSize) {
  using namespace platform::kernel;
  registry::ResetHive();
  registry::Key key = registry::RootKey();
  for (const char16_t* part : {u"Machine", u"System", u"CurrentControlSet", u"Services", u"tditdrv", u"Parameters"})
    ASSERT_EQ(registry::CreateKey(key, part, false, &key, nullptr), STATUS_SUCCESS);
  ULONG packetSize = 4096, padding = 300;
  registry::SetValue(key, u"PhysicalPacketSize", REG_DWORD, &packetSize, 4);
  registry::SetValue(key, u"MaxVariablePaddingSize", REG_DWORD, &padding, 4);
  UNICODE_STRING path;
  RtlInitUnicodeString(&path, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tditdrv");
  DRIVER_OBJECT driver{};
  ASSERT_EQ(SaveRegistryPath(&driver, &path), STATUS_SUCCESS);
  TDIT_ENGINE_SETTINGS settings{};
  settings.VariableDescriptor = 1;
  TditReadEngineSettings(&settings);
  FreeSavedRegistryPath();
  EXPECT_EQ(settings.PhysicalPacketSize, 4096u);
  EXPECT_EQ(settings.MaxVariablePaddingSize, 300u);
  EXPECT_EQ(settings.MaxNumVariableDescriptors, (4096u - 16) / 4);
  EXPECT_EQ(settings.MaxNumConstDescriptors, (4096u - 16) / 28);
  EXPECT_EQ(settings.VariableDescriptor, 1u);
}

}  // namespace
