// The power scheme functions over the computer's scheme store: the schemes a computer starts with,
// a scheme of a program's own made, changed, activated and deleted the way a program keeping the
// computer awake does, and the refusals.
#include "platform/win32/powrprof/power_schemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/kernel32/global_memory.h"

namespace {

// A scheme of the test's own.
DEFINE_GUID(kOwnScheme, 0x12345678, 0x0305, 0x7665, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88);

class PowerSchemesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::kernel::registry::ResetHive(); }
  void TearDown() override { platform::kernel::registry::ResetHive(); }

  static GUID Active() {
    GUID* active = nullptr;
    EXPECT_EQ(PowerGetActiveScheme(nullptr, &active), ERROR_SUCCESS);
    if (active == nullptr) return GUID{};
    GUID copy = *active;
    EXPECT_EQ(LocalFree(active), nullptr);
    return copy;
  }
  static std::vector<GUID> Schemes() {
    std::vector<GUID> schemes;
    for (ULONG i = 0;; ++i) {
      GUID scheme{};
      DWORD size = sizeof scheme;
      DWORD result = PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, i, reinterpret_cast<UCHAR*>(&scheme), &size);
      if (result != ERROR_SUCCESS) {
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        break;
      }
      schemes.push_back(scheme);
    }
    return schemes;
  }
  static bool HasScheme(const GUID& scheme) {
    for (const GUID& g : Schemes())
      if (g == scheme) return true;
    return false;
  }
  static DWORD Ac(const GUID& scheme, const GUID& subgroup, const GUID& setting) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(PowerReadACValueIndex(nullptr, &scheme, &subgroup, &setting, &value), ERROR_SUCCESS);
    return value;
  }
  static DWORD Dc(const GUID& scheme, const GUID& subgroup, const GUID& setting) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(PowerReadDCValueIndex(nullptr, &scheme, &subgroup, &setting, &value), ERROR_SUCCESS);
    return value;
  }
  static std::u16string FriendlyName(const GUID& scheme) {
    DWORD size = 0;
    EXPECT_EQ(PowerReadFriendlyName(nullptr, &scheme, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    std::u16string name(size / sizeof(char16_t), u'?');
    EXPECT_EQ(PowerReadFriendlyName(nullptr, &scheme, nullptr, nullptr, reinterpret_cast<UCHAR*>(name.data()), &size),
              ERROR_SUCCESS);
    if (!name.empty() && name.back() == u'\0') name.pop_back();
    return name;
  }
};

TEST_F(PowerSchemesTest, AComputerStartsWithWindowsThreeSchemesBalancedActive) {
  EXPECT_EQ(Active(), GUID_TYPICAL_POWER_SAVINGS);
  std::vector<GUID> schemes = Schemes();
  ASSERT_EQ(schemes.size(), 3u);
  for (const GUID* g : {&GUID_TYPICAL_POWER_SAVINGS, &GUID_MIN_POWER_SAVINGS, &GUID_MAX_POWER_SAVINGS})
    EXPECT_TRUE(HasScheme(*g));
  EXPECT_EQ(FriendlyName(GUID_TYPICAL_POWER_SAVINGS), u"Balanced");
  EXPECT_EQ(Ac(GUID_TYPICAL_POWER_SAVINGS, GUID_VIDEO_SUBGROUP, GUID_VIDEO_POWERDOWN_TIMEOUT), 600u);
  EXPECT_EQ(Dc(GUID_TYPICAL_POWER_SAVINGS, GUID_VIDEO_SUBGROUP, GUID_VIDEO_POWERDOWN_TIMEOUT), 300u);

  // Subgroups of a scheme and settings of a subgroup enumerate the same way; the size alone, and a
  // buffer too small.
  GUID found{};
  DWORD size = 0;
  EXPECT_EQ(PowerEnumerate(nullptr, &GUID_TYPICAL_POWER_SAVINGS, nullptr, ACCESS_SUBGROUP, 0, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(GUID));
  size = 8;
  EXPECT_EQ(PowerEnumerate(nullptr, &GUID_TYPICAL_POWER_SAVINGS, nullptr, ACCESS_SUBGROUP, 0,
                           reinterpret_cast<UCHAR*>(&found), &size),
            ERROR_MORE_DATA);
  std::vector<GUID> settings;
  for (ULONG i = 0;; ++i) {
    size = sizeof found;
    if (PowerEnumerate(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_SLEEP_SUBGROUP, ACCESS_INDIVIDUAL_SETTING, i,
                       reinterpret_cast<UCHAR*>(&found), &size) != ERROR_SUCCESS)
      break;
    settings.push_back(found);
  }
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_TRUE((settings[0] == GUID_STANDBY_TIMEOUT && settings[1] == GUID_HIBERNATE_TIMEOUT) ||
              (settings[1] == GUID_STANDBY_TIMEOUT && settings[0] == GUID_HIBERNATE_TIMEOUT));
}

// A copy of the active scheme under a fixed identifier, named, with its time-outs at never, made
// active, and deleted once another is active again; the original keeps its values.
TEST_F(PowerSchemesTest, AProgramsOwnSchemeIsCopiedChangedActivatedAndDeleted) {
  const GUID original = Active();
  GUID fixed = kOwnScheme;
  GUID* destination = &fixed;
  ASSERT_EQ(PowerDuplicateScheme(nullptr, &original, &destination), ERROR_SUCCESS);
  EXPECT_EQ(destination, &fixed) << "a given destination is used, not replaced";
  EXPECT_EQ(PowerDuplicateScheme(nullptr, &original, &destination), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Ac(kOwnScheme, GUID_DISK_SUBGROUP, GUID_DISK_POWERDOWN_TIMEOUT), 1200u) << "the copy has the settings";
  EXPECT_EQ(FriendlyName(kOwnScheme), u"Balanced");

  std::u16string name = u"Own Power Policy";
  ASSERT_EQ(PowerWriteFriendlyName(nullptr, &kOwnScheme, nullptr, nullptr, reinterpret_cast<UCHAR*>(name.data()),
                                   static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(FriendlyName(kOwnScheme), name);
  DWORD small = 4;
  UCHAR buffer[4];
  EXPECT_EQ(PowerReadFriendlyName(nullptr, &kOwnScheme, nullptr, nullptr, buffer, &small), ERROR_MORE_DATA);
  EXPECT_EQ(small, (name.size() + 1) * sizeof(char16_t));

  const struct {
    const GUID* subgroup;
    const GUID* setting;
  } timeouts[] = {{&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT},
                  {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT},
                  {&GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT},
                  {&GUID_SLEEP_SUBGROUP, &GUID_HIBERNATE_TIMEOUT},
                  {&GUID_DISK_SUBGROUP, &GUID_DISK_POWERDOWN_TIMEOUT}};
  for (const auto& t : timeouts) {
    ASSERT_EQ(PowerWriteACValueIndex(nullptr, &kOwnScheme, t.subgroup, t.setting, 0), ERROR_SUCCESS);
    ASSERT_EQ(PowerWriteDCValueIndex(nullptr, &kOwnScheme, t.subgroup, t.setting, 0), ERROR_SUCCESS);
    EXPECT_EQ(Ac(kOwnScheme, *t.subgroup, *t.setting), 0u);
    EXPECT_EQ(Dc(kOwnScheme, *t.subgroup, *t.setting), 0u);
  }
  EXPECT_EQ(Ac(original, GUID_VIDEO_SUBGROUP, GUID_VIDEO_POWERDOWN_TIMEOUT), 600u);

  ASSERT_EQ(PowerSetActiveScheme(nullptr, &kOwnScheme), ERROR_SUCCESS);
  EXPECT_EQ(Active(), kOwnScheme);
  EXPECT_EQ(PowerDeleteScheme(nullptr, &kOwnScheme), ERROR_ACCESS_DENIED);
  ASSERT_EQ(PowerSetActiveScheme(nullptr, &original), ERROR_SUCCESS);
  EXPECT_EQ(PowerDeleteScheme(nullptr, &kOwnScheme), ERROR_SUCCESS);
  EXPECT_FALSE(HasScheme(kOwnScheme));
  EXPECT_EQ(Schemes().size(), 3u);
  EXPECT_EQ(PowerDeleteScheme(nullptr, &kOwnScheme), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(PowerSetActiveScheme(nullptr, &kOwnScheme), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Active(), original);
}

TEST_F(PowerSchemesTest, ACopyWithoutADestinationGetsANewIdentifier) {
  GUID* first = nullptr;
  GUID* second = nullptr;
  ASSERT_EQ(PowerDuplicateScheme(nullptr, &GUID_MAX_POWER_SAVINGS, &first), ERROR_SUCCESS);
  ASSERT_EQ(PowerDuplicateScheme(nullptr, &GUID_MAX_POWER_SAVINGS, &second), ERROR_SUCCESS);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(*first == *second);
  EXPECT_TRUE(HasScheme(*first));
  EXPECT_EQ(FriendlyName(*second), u"Power saver");
  EXPECT_EQ(Schemes().size(), 5u);
  EXPECT_EQ(LocalFree(first), nullptr);
  EXPECT_EQ(LocalFree(second), nullptr);
}

TEST_F(PowerSchemesTest, RefusesWhatNamesNothing) {
  GUID* active = nullptr;
  DWORD value = 0;
  DWORD size = 16;
  const HKEY root = HKEY_LOCAL_MACHINE;
  struct Case {
    const char* what;
    DWORD result;
    DWORD expected;
  } cases[] = {
      {"active, no out", PowerGetActiveScheme(nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"active, a root key", PowerGetActiveScheme(root, &active), ERROR_INVALID_PARAMETER},
      {"activate nothing", PowerSetActiveScheme(nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"read, no setting",
       PowerReadACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP, nullptr, &value),
       ERROR_INVALID_PARAMETER},
      {"read, unknown scheme",
       PowerReadACValueIndex(nullptr, &kOwnScheme, &GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT, &value),
       ERROR_FILE_NOT_FOUND},
      {"read, unknown setting",
       PowerReadDCValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP, &kOwnScheme, &value),
       ERROR_FILE_NOT_FOUND},
      {"write, unknown scheme",
       PowerWriteACValueIndex(nullptr, &kOwnScheme, &GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT, 0),
       ERROR_FILE_NOT_FOUND},
      {"copy, unknown source", PowerDuplicateScheme(nullptr, &kOwnScheme, &active), ERROR_FILE_NOT_FOUND},
      {"enumerate, unknown accessor",
       PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_AC_POWER_SETTING_INDEX, 0, nullptr, &size),
       ERROR_INVALID_PARAMETER},
      {"enumerate subgroups, no scheme", PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SUBGROUP, 0, nullptr, &size),
       ERROR_INVALID_PARAMETER},
      {"name of a setting without its subgroup",
       PowerReadFriendlyName(nullptr, &GUID_TYPICAL_POWER_SAVINGS, nullptr, &GUID_VIDEO_DIM_TIMEOUT, nullptr, &size),
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(active, nullptr) << "nothing handed out on a failure";
  EXPECT_EQ(Schemes().size(), 3u);
}

}  // namespace
