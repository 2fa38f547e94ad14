// The program's small texts and checks: debug lines, session error texts, hexadecimal colours,
// folder entries, and the list's size and time texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/debug_log.h"
#include "platform/win32/kernel32/locale_formatting_control.h"
#include "programs/common/debug_trace.h"
#include "programs/common/file_list_texts.h"
#include "programs/common/hex_text.h"
#include "programs/common/local_files.h"
#include "programs/common/session_error_text.h"
#include "testkit/temp_drives.h"

namespace {

using platform::DebugLog;

TEST(DebugLines, CarryThePrefixAndAreCutToTheirBuffers) {
  DebugLog::Clear();
  TraceDebug("copy %d of %s", 3, "ten");
  std::string longText(600, 'x');
  TraceDebug("%s", longText.c_str());
  TraceDebugBanner("%s", longText.c_str());
  std::vector<std::string> lines = DebugLog::Records();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "[TDFT] copy 3 of ten");
  EXPECT_EQ(lines[1], "[TDFT] " + std::string(511 - 7, 'x'));
  EXPECT_EQ(lines[2], std::string(72, '!'));
  EXPECT_EQ(lines[3], "[TDFT] " + std::string(495 - 7, 'x'));
  EXPECT_EQ(lines[4], std::string(72, '!'));
}

TEST(SessionErrorTexts, NameTheSevenFailuresAndNothingElse) {
  struct Case {
    HRESULT result;
    const WCHAR* text;
  } cases[] = {
      {E_POINTER, u"(E_POINTER)"},     {E_ABORT, u"(E_ABORT)"},           {E_UNEXPECTED, u"(E_UNEXPECTED)"},
      {E_ACCESSDENIED, u"(E_ACCESSDENIED)"}, {E_HANDLE, u"(E_HANDLE)"}, {E_OUTOFMEMORY, u"(E_OUTOFMEMORY)"},
      {E_INVALIDARG, u"(E_INVALIDARG)"}, {S_FALSE, u"UnKnow"},          {E_FAIL, u"UnKnow"},
  };
  for (const Case& c : cases) {
    DebugLog::Clear();
    EXPECT_EQ(CreateSessionErrorText(c.result), CString(c.text));
    bool named = std::u16string(c.text) != u"UnKnow";
    EXPECT_EQ(DebugLog::Records().size(), named ? 1u : 0u);
  }
  DebugLog::Clear();
  CreateSessionErrorText(E_ABORT);
  EXPECT_EQ(DebugLog::Records().at(0), "[TDFT] CVqftUIDlg::Create Session  fail 0x80004004 (E_ABORT)\n");
}

TEST(HexText, DigitsOfEitherCaseFirstMostSignificantWrappingIn32Bits) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"ff", 255}, {"", 0}, {"1g", 16}, {"bdbdbd", 0xBDBDBD}, {"FF8000", 0xFF8000},
               {"123456789abc", static_cast<int>(0x56789ABCu)}, {"ffffffff", -1}};
  for (const Case& c : cases) EXPECT_EQ(HexTextToInt(c.text), c.value) << c.text;
}

class LocalFolders : public platform::win32::testing::TempDrives {};

TEST_F(LocalFolders, FolderHasEntryComparesNamesExactly) {
  std::filesystem::create_directories(C("target/Sub"));
  WriteHost(C("target/Report.txt"), "x");
  struct Case {
    const WCHAR* folder;
    const WCHAR* name;
    BOOL isFile;
    int found;
  } cases[] = {
      {u"C:\\target", u"Report.txt", TRUE, 1},  {u"C:\\target\\", u"Report.txt", TRUE, 1},
      {u"C:\\target", u"report.txt", TRUE, 0},  {u"C:\\target", u"Sub\\", FALSE, 1},
      {u"C:\\target", u"Sub", FALSE, 1},        {u"C:\\target", u"..", FALSE, 0},
      {u"C:\\missing", u"Report.txt", TRUE, 0}, {u"", u"Report.txt", TRUE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderHasEntry(c.folder, c.name, c.isFile), c.found)
        << std::string(c.folder, c.folder + std::u16string_view(c.folder).size()) << " "
        << std::string(c.name, c.name + std::u16string_view(c.name).size());
  }
}

TEST(ListTexts, SizesAreWholeKilobytesRoundedUpAndGrouped) {
  struct Case {
    ULONGLONG bytes;
    const WCHAR* text;
  } cases[] = {{0, u"0 KB"}, {1, u"1 KB"}, {1024, u"1 KB"}, {1025, u"2 KB"}, {10485760, u"10,240 KB"}};
  for (const Case& c : cases) {
    WCHAR text[kSizeTextChars];
    FormatSizeKB(c.bytes, text);
    EXPECT_EQ(std::u16string(text), c.text) << c.bytes;
  }
}

TEST(ListTexts, WriteTimesLeaveOutSecondsByTheLocalesPicture) {
  TDFT_FILE_INFO info{};
  info.LastWriteTime = SYSTEMTIME{2026, 12, 4, 17, 14, 5, 33, 0};
  WCHAR text[64];
  FormatWriteTime(info, text, 64);
  EXPECT_EQ(std::u16string(text), u"12/17/2026 2:05 PM");
  platform::win32::SetUserLocaleValue(LOCALE_STIMEFORMAT, u"HH:mm:ss");
  FormatWriteTime(info, text, 64);
  platform::win32::SetUserLocaleValue(LOCALE_STIMEFORMAT, u"");
  EXPECT_EQ(std::u16string(text), u"12/17/2026 14:05");
}

TEST(ListTexts, UnknownTypesAreNamedByTheLastThreeCharactersThereAre) {
  struct Case {
    const WCHAR* name;
    const WCHAR* text;
  } cases[] = {{u"server.log", u"LOG File"}, {u"ab", u"AB File"}, {u"x", u"X File"}, {u"", u" File"}};
  for (const Case& c : cases) {
    WCHAR text[32];
    FormatUnknownTypeText(c.name, text, 32);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

}  // namespace
