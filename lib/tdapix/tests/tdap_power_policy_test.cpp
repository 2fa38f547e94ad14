// The power policies on the computer's power schemes and screen-saver settings: Apply keeps the
// computer awake, Restore puts back what Apply found, a run that ended between the two is mended
// at the next start, and a system without powrprof's functions is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <objbase.h>
#include <powrprof.h>

#include "lib/tdapix/tdap_power_policy.h"
#include "lib/tdapix/tests/library_beside_program.h"
#include "platform/win32/kernel32/builtin_modules.h"

namespace {

constexpr BYTE kXpClass = 6;
constexpr BYTE kSevenClass = 10;

GUID ActiveScheme() {
  GUID* active = nullptr;
  EXPECT_EQ(PowerGetActiveScheme(nullptr, &active), static_cast<DWORD>(ERROR_SUCCESS));
  GUID scheme = active != nullptr ? *active : GUID{};
  LocalFree(active);
  return scheme;
}

bool SchemeExists(const GUID& wanted) {
  for (ULONG index = 0;; ++index) {
    GUID scheme{};
    DWORD size = sizeof(scheme);
    if (PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, index, reinterpret_cast<UCHAR*>(&scheme), &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    if (IsEqualGUID(scheme, wanted)) return true;
  }
}

BOOL ScreenSaver(UINT action) {
  BOOL value = FALSE;
  EXPECT_TRUE(SystemParametersInfoW(action, 0, &value, 0));
  return value;
}

std::u16string Text(const GUID& scheme) {
  WCHAR text[64] = {};
  StringFromGUID2(scheme, text, 64);
  return text;
}

class TdapPowerPolicyTest : public tdap_test::LibraryBesideProgram {
 protected:
  void SetUp() override {
    LibraryBesideProgram::SetUp();
    m_original = ActiveScheme();
  }
  void StartPowerModule(BYTE osClass) {
    tdap::PowerModuleStop();
    tdap::PowerModuleStart(osClass);
  }
  std::u16string Recorded() {
    WCHAR text[80] = {};
    GetPrivateProfileStringW(u"power", u"OriginalPowerScheme", u"", text, 80, tdap::SettingsPath());
    return text;
  }
  DWORD LinkSetting(const GUID& subgroup, const GUID& setting, bool ac) {
    DWORD value = 99;
    const DWORD error = ac ? PowerReadACValueIndex(nullptr, &TDAP_LINK_POWER_SCHEME, &subgroup, &setting, &value)
                           : PowerReadDCValueIndex(nullptr, &TDAP_LINK_POWER_SCHEME, &subgroup, &setting, &value);
    return error == ERROR_SUCCESS ? value : 99;
  }
  ITandorPowerPolicy* Policy(bool vista) {
    ITandorPowerPolicy* policy = nullptr;
    EXPECT_EQ(vista ? CreateTandorVistaPowerPolicy(&policy) : CreateTandorXpPowerPolicy(&policy), S_OK);
    return policy;
  }
  // The state a run leaves that ended between Apply and Restore.
  void LeaveARunEndedWhileApplied(const GUID& original) {
    GUID destination = TDAP_LINK_POWER_SCHEME;
    GUID* target = &destination;
    ASSERT_EQ(PowerDuplicateScheme(nullptr, &original, &target), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(PowerSetActiveScheme(nullptr, &TDAP_LINK_POWER_SCHEME), static_cast<DWORD>(ERROR_SUCCESS));
    WritePrivateProfileStringW(u"power", u"OriginalPowerScheme", Text(original).c_str(), tdap::SettingsPath());
  }

  GUID m_original{};
};

struct ScreenCase {
  bool vista;
  BOOL active;
  BOOL running;
  int applies;
};

TEST_F(TdapPowerPolicyTest, ApplyKeepsTheComputerAwakeAndRestorePutsBackWhatTheFirstApplyFound) {
  const ScreenCase cases[] = {
      {false, TRUE, FALSE, 1}, {false, FALSE, TRUE, 1}, {false, TRUE, TRUE, 2}, {true, TRUE, FALSE, 1},
      {true, FALSE, FALSE, 1}, {true, TRUE, TRUE, 2},   {true, FALSE, TRUE, 2},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vista ? "Vista" : "XP") << " active " << c.active << " running "
                                    << c.running << " applies " << c.applies);
    StartPowerModule(c.vista ? kSevenClass : kXpClass);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, c.active, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, c.running, nullptr, 0));
    ITandorPowerPolicy* policy = Policy(c.vista);
    ASSERT_NE(policy, nullptr);
    for (int i = 0; i < c.applies; ++i) EXPECT_EQ(policy->Apply(), S_OK);
    EXPECT_FALSE(ScreenSaver(SPI_GETSCREENSAVEACTIVE));
    EXPECT_FALSE(ScreenSaver(SPI_GETSCREENSAVERRUNNING));
    if (c.vista) {
      EXPECT_TRUE(IsEqualGUID(ActiveScheme(), TDAP_LINK_POWER_SCHEME));
      EXPECT_EQ(Recorded(), Text(m_original));
      for (bool ac : {true, false}) {
        EXPECT_EQ(LinkSetting(GUID_VIDEO_SUBGROUP, GUID_VIDEO_DIM_TIMEOUT, ac), 0u);
        EXPECT_EQ(LinkSetting(GUID_VIDEO_SUBGROUP, GUID_VIDEO_POWERDOWN_TIMEOUT, ac), 0u);
        EXPECT_EQ(LinkSetting(GUID_SLEEP_SUBGROUP, GUID_STANDBY_TIMEOUT, ac), 0u);
        EXPECT_EQ(LinkSetting(GUID_SLEEP_SUBGROUP, GUID_HIBERNATE_TIMEOUT, ac), 0u);
        EXPECT_EQ(LinkSetting(GUID_DISK_SUBGROUP, GUID_DISK_POWERDOWN_TIMEOUT, ac), 0u);
      }
    } else {
      EXPECT_TRUE(IsEqualGUID(ActiveScheme(), m_original));
    }
    policy->Restore();
    EXPECT_EQ(ScreenSaver(SPI_GETSCREENSAVEACTIVE), c.active);
    EXPECT_FALSE(ScreenSaver(SPI_GETSCREENSAVERRUNNING));
    EXPECT_TRUE(IsEqualGUID(ActiveScheme(), m_original));
    EXPECT_FALSE(SchemeExists(TDAP_LINK_POWER_SCHEME));
    EXPECT_EQ(Recorded(), u"");
    policy->Release();
  }
}

TEST_F(TdapPowerPolicyTest, RestoreAloneAndReleaseChangeNothing) {
  StartPowerModule(kSevenClass);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0));
  ITandorPowerPolicy* policy = Policy(true);
  policy->Restore();
  policy->Release();
  EXPECT_TRUE(IsEqualGUID(ActiveScheme(), m_original));
  EXPECT_FALSE(ScreenSaver(SPI_GETSCREENSAVEACTIVE));
}

TEST_F(TdapPowerPolicyTest, ARunThatEndedWhileAppliedIsMendedOnceAndTheUsersLaterChoiceStays) {
  StartPowerModule(kSevenClass);
  LeaveARunEndedWhileApplied(m_original);
  ITandorPowerPolicy* next = Policy(true);
  EXPECT_TRUE(IsEqualGUID(ActiveScheme(), m_original));
  EXPECT_EQ(Recorded(), u"");
  next->Release();
  // A clean session, then the user's own choice: the next start leaves it.
  ITandorPowerPolicy* session = Policy(true);
  EXPECT_EQ(session->Apply(), S_OK);
  session->Restore();
  session->Release();
  ASSERT_EQ(PowerSetActiveScheme(nullptr, &GUID_MAX_POWER_SAVINGS), static_cast<DWORD>(ERROR_SUCCESS));
  ITandorPowerPolicy* later = Policy(true);
  EXPECT_TRUE(IsEqualGUID(ActiveScheme(), GUID_MAX_POWER_SAVINGS));
  later->Release();
  EXPECT_TRUE(IsEqualGUID(ActiveScheme(), GUID_MAX_POWER_SAVINGS));
}

TEST_F(TdapPowerPolicyTest, TheLinkSchemeFoundActiveByApplyIsLeftForTheRecordedOriginal) {
  StartPowerModule(kSevenClass);
  ITandorPowerPolicy* policy = Policy(true);
  LeaveARunEndedWhileApplied(GUID_MAX_POWER_SAVINGS);
  EXPECT_EQ(policy->Apply(), S_OK);
  EXPECT_EQ(Recorded(), Text(GUID_MAX_POWER_SAVINGS));
  policy->Restore();
  EXPECT_TRUE(IsEqualGUID(ActiveScheme(), GUID_MAX_POWER_SAVINGS));
  EXPECT_FALSE(SchemeExists(TDAP_LINK_POWER_SCHEME));
  policy->Release();
}

TEST_F(TdapPowerPolicyTest, WithoutPowrprofOrOneOfItsFunctionsThereIsNoVistaPolicyAndNothingChanges) {
  for (bool wholeLibrary : {false, true}) {
    SCOPED_TRACE(wholeLibrary ? "no powrprof.dll" : "no PowerWriteDescription");
    if (wholeLibrary) {
      platform::win32::SetBuiltinModulePresent(u"powrprof.dll", false);
    } else {
      platform::win32::HideBuiltinExport(u"powrprof.dll", "PowerWriteDescription");
    }
    StartPowerModule(kSevenClass);
    ITandorPowerPolicy* policy = nullptr;
    EXPECT_EQ(CreateTandorVistaPowerPolicy(&policy), E_NOINTERFACE);
    EXPECT_EQ(policy, nullptr);
    platform::win32::SetBuiltinModulePresent(u"powrprof.dll", true);
    platform::win32::RestoreBuiltinExport(u"powrprof.dll", "PowerWriteDescription");
  }
  EXPECT_TRUE(IsEqualGUID(ActiveScheme(), m_original));
  EXPECT_FALSE(SchemeExists(TDAP_LINK_POWER_SCHEME));
  EXPECT_EQ(Recorded(), u"");
  // The policy before Vista needs none of them.
  ITandorPowerPolicy* policy = nullptr;
  EXPECT_EQ(CreateTandorXpPowerPolicy(&policy), S_OK);
  policy->Release();
}

}  // namespace
