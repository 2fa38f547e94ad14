// CPrivateProfile over real files of a mapped drive: long values read whole by growing the buffer,
// missing files, sections and keys, the per-section key lists and writes.
#include "programs/common/private_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/kernel32/private_profile_control.h"
#include "testkit/temp_drives.h"

namespace {

using platform::win32::BeginProfileReadRecord;
using platform::win32::EndProfileReadRecord;

class PrivateProfileFile : public platform::win32::testing::TempDrives {
 protected:
  static constexpr const WCHAR* kFile = u"C:\\tdft.dat";
};

TEST_F(PrivateProfileFile, ValuesOfAnyLengthAreReadWholeGrowingTheBuffer) {
  struct Case {
    size_t length;
    std::vector<DWORD> readSizes;
  } cases[] = {
      {1021, {1023}},
      {1022, {1023, 2047}},
      {5000, {1023, 2047, 4095, 8191}},
  };
  for (const Case& c : cases) {
    std::u16string value(c.length, u'v');
    ASSERT_TRUE(WritePrivateProfileStringW(u"common", u"long", value.c_str(), kFile));
    CPrivateProfile profile(kFile);
    BeginProfileReadRecord();
    CString read = profile.GetString(u"common", u"long", u"");
    EXPECT_EQ(EndProfileReadRecord(), c.readSizes) << c.length;
    EXPECT_EQ(std::u16string(read.View()), value);
    EXPECT_EQ(std::u16string(profile.ReadString(u"common", u"long", u"").View()), value);
  }
}

TEST_F(PrivateProfileFile, MissingFileSectionOrKeyGivesTheDefault) {
  CPrivateProfile missing(u"C:\\none.dat");
  EXPECT_EQ(missing.GetString(u"common", u"key", u"fallback"), CString(u"fallback"));
  EXPECT_EQ(missing.GetInt(u"common", u"key", -7), -7);
  EXPECT_EQ(missing.GetKeyNames(u"common"), nullptr);
  ASSERT_TRUE(WritePrivateProfileStringW(u"common", u"key", u"value", kFile));
  CPrivateProfile profile(kFile);
  EXPECT_EQ(profile.GetString(u"other", u"key", u"d"), CString(u"d"));
  EXPECT_EQ(profile.GetString(u"common", u"other", u"d"), CString(u"d"));
  EXPECT_EQ(profile.GetString(u"common", u"key", u"d"), CString(u"value"));
}

std::vector<std::u16string> Walk(LPWSTR cursor) {
  std::vector<std::u16string> names;
  while (cursor != nullptr) names.emplace_back(CPrivateProfile::NextName(cursor).View());
  return names;
}

TEST_F(PrivateProfileFile, KeyListsAreKeptPerSectionWhateverItsCase) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"first", u"1", kFile));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"second", u"2", kFile));
  ASSERT_TRUE(WritePrivateProfileStringW(u"1001", u"UI_NAME", u"Default", kFile));
  CPrivateProfile profile(kFile);
  LPWSTR lower = profile.GetKeyNames(u"common");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(Walk(lower), (std::vector<std::u16string>{u"first", u"second"}));
  // The same section spelled otherwise replaces the list (the sanitizer build sees the first freed).
  LPWSTR upper = profile.GetKeyNames(u"COMMON");
  EXPECT_EQ(Walk(upper), (std::vector<std::u16string>{u"first", u"second"}));
  EXPECT_EQ(Walk(profile.GetKeyNames(nullptr)), (std::vector<std::u16string>{u"Common", u"1001"}));
  EXPECT_EQ(profile.GetKeyNames(u"absent"), nullptr);
}

TEST_F(PrivateProfileFile, NextNameWalksOneNameThenGivesEmptyTexts) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"only", u"name", u"x", kFile));
  CPrivateProfile profile(kFile);
  LPWSTR cursor = profile.GetKeyNames(u"only");
  EXPECT_EQ(CPrivateProfile::NextName(cursor), CString(u"name"));
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(CPrivateProfile::NextName(cursor), CString(u""));
}

TEST_F(PrivateProfileFile, WritesStringsIntegersAndDeletions) {
  CPrivateProfile profile(kFile);
  EXPECT_TRUE(profile.WriteInt(u"numbers", u"negative", -5));
  EXPECT_TRUE(profile.WriteString(u"texts", u"name", u"value"));
  EXPECT_EQ(profile.GetString(u"numbers", u"negative", u""), CString(u"-5"));
  EXPECT_EQ(profile.GetInt(u"numbers", u"negative", 0), -5);
  EXPECT_TRUE(profile.WriteString(u"texts", u"name", nullptr));
  EXPECT_EQ(profile.GetString(u"texts", u"name", u"gone"), CString(u"gone"));
  EXPECT_TRUE(profile.WriteString(u"numbers", nullptr, nullptr));
  EXPECT_EQ(profile.GetKeyNames(u"numbers"), nullptr);
}

}  // namespace
