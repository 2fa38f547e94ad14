// Starting programs and opening documents through the shell on a booted computer: the program
// runs in a process of its own with the command line, working folder and show command asked for.
#include "platform/win32/shell32/shell_execute.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/debug_log.h"
#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/booted_computer.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using platform::NarrowUtf16;

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace
constexpr const char16_t* kProgram = u"C:\\Program Files\\TD\\tdproc.exe";
constexpr INT kShowMinimized = 2;

class ShellExecuteTest : public ::testing::Test {
 protected:
  ShellExecuteTest()
      : computer_(std::vector<tdlink::testing::BuiltProgram>{{TEST_PROCESS_PROGRAM_FILE, "tdproc.exe"}}) {
    std::filesystem::create_directories(computer_.DriveC() / "docs");
    std::ofstream(computer_.DriveC() / "docs" / "a note.tdp") << "note";
    std::ofstream(computer_.DriveC() / "docs" / "plain.xyz") << "?";
    std::ofstream(computer_.DriveC() / "docs" / "fake.exe") << "not a program";
  }

  // The shell's answer for the request, and the exit code of what it started (0xFFFFFFFF when
  // nothing was started or it did not end).
  struct Outcome {
    UINT_PTR result;
    DWORD error;
    DWORD exitCode;
  };
  static Outcome Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, int show = 1) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = show;
    SetLastError(0);
    BOOL ok = ShellExecuteExW(&info);
    Outcome outcome{reinterpret_cast<UINT_PTR>(info.hInstApp), ok ? 0 : GetLastError(), 0xFFFFFFFFu};
    if (info.hProcess != nullptr) {
      if (WaitForSingleObject(info.hProcess, kGenerousMilliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &outcome.exitCode);
      CloseHandle(info.hProcess);
    }
    return outcome;
  }

  static void RegisterDocumentType() {
    SetClassesRootText(u".tdp", u"TdProc.Note");
    SetClassesRootText(u"TdProc.Note\\shell\\open\\command",
                       u"\"C:\\Program Files\\TD\\tdproc.exe\" identity \"%1\" %*");
  }

  static void SetClassesRootText(const std::u16string& key, const std::u16string& text) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(created, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(created);
  }

  tdlink::testing::BootedComputer computer_;
};

TEST_F(ShellExecuteTest, StartsAProgramWithItsFolderAndShowCommand) {
  Outcome outcome = Execute(u"open", kProgram, u"start-info", u"C:\\docs", kShowMinimized);
  EXPECT_GT(outcome.result, 32u);
  EXPECT_EQ(outcome.exitCode, 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdproc: show 2 folder C:\\docs")) << DebugLog::Text();

  // No verb is "open"; a relative name is taken in the folder given.
  Outcome relative = Execute(nullptr, u"tdproc.exe", u"exit 7", u"C:\\Program Files\\TD");
  EXPECT_GT(relative.result, 32u);
  EXPECT_EQ(relative.exitCode, 7u);

  // ShellExecuteW itself: the result only, the program goes on its own.
  EXPECT_GT(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"open", kProgram, u"identity shell", nullptr, 1)), 32u);
  EXPECT_TRUE(tdlink::testing::PollUntil([] { return DebugLog::Contains("identity shell"); }, std::chrono::minutes(1)))
      << DebugLog::Text();
}

TEST_F(ShellExecuteTest, OpensADocumentThroughItsTypesCommand) {
  RegisterDocumentType();
  Outcome outcome = Execute(u"Open", u"C:\\docs\\a note.tdp", u"extra", nullptr);
  EXPECT_GT(outcome.result, 32u);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(DebugLog::Contains(
      "command line \"C:\\Program Files\\TD\\tdproc.exe\" identity \"C:\\docs\\a note.tdp\" extra;"))
      << DebugLog::Text();
}

TEST_F(ShellExecuteTest, ExpandsTheVariablesOfARegisteredCommand) {
  SetClassesRootText(u".tdp", u"TdProc.Note");
  const std::u16string command = u"\"%ProgramFiles%\\TD\\tdproc.exe\" identity \"%1\"";
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"TdProc.Note\\shell\\open\\command", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &created, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(created, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(char16_t)));
  RegCloseKey(created);
  Outcome outcome = Execute(nullptr, u"C:\\docs\\a note.tdp", nullptr, nullptr);
  EXPECT_GT(outcome.result, 32u);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(DebugLog::Contains("identity \"C:\\docs\\a note.tdp\"")) << DebugLog::Text();
}

TEST_F(ShellExecuteTest, RunAsStartsTheProgramAndIsRecorded) {
  using platform::win32::shell32::ElevatedStarts;
  platform::win32::shell32::ClearElevatedStarts();
  Outcome outcome = Execute(u"RunAs", kProgram, u"exit 3", nullptr);
  EXPECT_GT(outcome.result, 32u);
  EXPECT_EQ(outcome.exitCode, 3u);
  ASSERT_EQ(ElevatedStarts().size(), 1u);
  EXPECT_EQ(NarrowUtf16(ElevatedStarts()[0].file), NarrowUtf16(kProgram));
  EXPECT_EQ(NarrowUtf16(ElevatedStarts()[0].parameters), "exit 3");

  // A document type without a "runas" command has nothing to run elevated; "open" is not recorded.
  RegisterDocumentType();
  EXPECT_EQ(Execute(u"runas", u"C:\\docs\\a note.tdp", nullptr, nullptr).result, static_cast<UINT_PTR>(SE_ERR_NOASSOC));
  EXPECT_GT(Execute(u"open", kProgram, u"exit 0", nullptr).result, 32u);
  EXPECT_EQ(ElevatedStarts().size(), 1u);
}

TEST_F(ShellExecuteTest, SaysWhyNothingWasStarted) {
  RegisterDocumentType();
  struct Case {
    const char16_t* verb;
    const char16_t* file;
    UINT_PTR result;
    DWORD error;
  } cases[] = {
      {u"open", u"C:\\docs\\missing.exe", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {u"open", u"C:\\docs\\plain.xyz", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"print", u"C:\\docs\\a note.tdp", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"print", kProgram, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"open", u"C:\\docs\\fake.exe", ERROR_BAD_FORMAT, ERROR_BAD_EXE_FORMAT},
      {u"open", u"C:\\docs", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
  };
  for (const Case& c : cases) {
    Outcome outcome = Execute(c.verb, c.file, nullptr, nullptr);
    EXPECT_EQ(outcome.result, c.result) << NarrowUtf16(c.file);
    EXPECT_EQ(outcome.error, c.error) << NarrowUtf16(c.file);
  }
  SHELLEXECUTEINFOW wrongSize{};
  wrongSize.cbSize = sizeof wrongSize - 8;
  wrongSize.lpFile = kProgram;
  EXPECT_FALSE(ShellExecuteExW(&wrongSize));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
