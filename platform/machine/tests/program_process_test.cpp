// Programs in processes of their own: started with CreateProcessW on a booted computer, reaching
// the kernel only through its system calls, ending in every way a program can, and cleaned up
// when they do.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/debug_log.h"
#include "platform/base/utf16_text.h"
#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/syscall_server.h"
#include "platform/kernel/tests/layer_driver.h"
#include "platform/machine/computer_boot.h"
#include "platform/win32/kernel32/device_file.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_mapping.h"
#include "platform/win32/advapi32/access_tokens_control.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/advapi32/service_manager.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/priorities.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"
#include "platform/win32/wtsapi32/session_tokens.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace platform::machine {
namespace {

using kernel_test::Text;

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace
constexpr const char16_t* kProgram = u"C:\\Program Files\\TD\\tdproc.exe";
constexpr const char16_t* kWindowProgram = u"C:\\Program Files\\TD\\tdwin.exe";

struct Started {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  DWORD processId = 0;
};

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    computer_ = std::make_unique<tdlink::testing::BootedComputer>(std::vector<tdlink::testing::BuiltProgram>{
        {TEST_PROCESS_PROGRAM_FILE, "tdproc.exe"}, {TEST_WINDOW_PROGRAM_FILE, "tdwin.exe"}});
  }
  void TearDown() override { computer_.reset(); }

  std::filesystem::path ProgramFolder() const { return computer_->DriveC() / "Program Files" / "TD"; }

  // Starts `program` (kProgram by default) with `arguments`, as `token`'s user when there is one.
  static Started Start(const std::u16string& arguments, const std::u16string& program = kProgram,
                       HANDLE token = nullptr) {
    std::u16string commandLine = u"\"" + program + u"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Started started;
    BOOL created = token != nullptr ? CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                                           0, nullptr, nullptr, &startup, &info)
                                    : CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                                     nullptr, &startup, &info);
    if (!created) return started;
    started.process = info.hProcess;
    started.thread = info.hThread;
    started.processId = info.dwProcessId;
    return started;
  }

  // The program's exit code once it has ended (closing its handles), or 0xFFFFFFFF past the deadline.
  static DWORD ExitCodeOf(const Started& started) {
    DWORD code = 0xFFFFFFFFu;
    if (WaitForSingleObject(started.process, kGenerousMilliseconds) == WAIT_OBJECT_0)
      GetExitCodeProcess(started.process, &code);
    CloseHandle(started.thread);
    CloseHandle(started.process);
    return code;
  }

  static bool LogShows(const std::string& fragment) {
    return tdlink::testing::PollUntil([&] { return DebugLog::Contains(fragment); }, std::chrono::seconds(60));
  }

  std::unique_ptr<tdlink::testing::BootedComputer> computer_;
};

TEST_F(ProgramProcessTest, AProgramRunsInItsOwnProcessWithItsCommandLineAndExitCode) {
  Started started = Start(u"identity \"two words\"");
  ASSERT_NE(started.process, nullptr) << GetLastError();
  EXPECT_NE(started.processId, static_cast<DWORD>(getpid()));
  EXPECT_EQ(ExitCodeOf(started), 0u);
  EXPECT_TRUE(DebugLog::Contains("tdproc: command line \"C:\\Program Files\\TD\\tdproc.exe\" identity \"two words\"; "
                                 "module C:\\Program Files\\TD\\tdproc.exe; pid " +
                                 std::to_string(started.processId)))
      << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("(" + std::to_string(started.processId) + ") exited with code 0"));

  EXPECT_EQ(ExitCodeOf(Start(u"exit 1234")), 1234u);
  EXPECT_EQ(ExitCodeOf(Start(u"thread")), 42u);
  EXPECT_TRUE(DebugLog::Contains("tdproc: thread 42 own id")) << DebugLog::Text();
}

TEST_F(ProgramProcessTest, ThreadsStartedTogetherFromEveryKindOfThreadEachEndOnceWithTheirIdAndCode) {
  Started started = Start(u"thread-burst");
  ASSERT_NE(started.process, nullptr) << GetLastError();
  const std::string pid = std::to_string(started.processId);
  EXPECT_EQ(ExitCodeOf(started), 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdproc: burst 48 threads ok")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("(" + pid + ") exited with code 0")) << DebugLog::Text();
  EXPECT_FALSE(DebugLog::Contains("handles open")) << DebugLog::Text();
}

TEST_F(ProgramProcessTest, MoreThreadsAliveThanCallSlotsAllMakeTheirCalls) {
  Started started = Start(u"thread-crowd");
  ASSERT_NE(started.process, nullptr) << GetLastError();
  EXPECT_EQ(ExitCodeOf(started), 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdproc: crowd 300 threads ok")) << DebugLog::Text();
}

TEST_F(ProgramProcessTest, ProgramsThatCannotStartSayWhy) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::u16string missing = u"C:\\Program Files\\TD\\missing.exe";
  EXPECT_FALSE(CreateProcessW(missing.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::ofstream(ProgramFolder() / "text.exe") << "not a program";
  std::u16string text = u"C:\\Program Files\\TD\\text.exe";
  EXPECT_FALSE(CreateProcessW(text.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

TEST_F(ProgramProcessTest, ANamedMutexIsSharedByTheProgramsAndGoesWithTheLastOne) {
  Started owner = Start(u"mutex Global\\TdProcTest");
  ASSERT_NE(owner.process, nullptr);
  ASSERT_TRUE(LogShows("tdproc: owns Global\\TdProcTest")) << DebugLog::Text();
  EXPECT_EQ(ExitCodeOf(Start(u"mutex Global\\TdProcTest")), ERROR_ALREADY_EXISTS);
  HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\TdProcTest-quit");
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  CloseHandle(quit);
  EXPECT_EQ(ExitCodeOf(owner), 7u);
  // Nobody holds it now: it is gone from the namespace.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\TdProcTest"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProgramProcessTest, ACrashEndsOnlyTheProgramAndAbandonsItsMutex) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"TdProcAbandoned");
  ASSERT_NE(mutex, nullptr);
  Started crashing = Start(u"abandon TdProcAbandoned");
  EXPECT_EQ(ExitCodeOf(crashing), static_cast<DWORD>(STATUS_ACCESS_VIOLATION));
  EXPECT_TRUE(DebugLog::Contains(") crashed: signal 11")) << DebugLog::Text();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  // The computer goes on: another program runs.
  EXPECT_EQ(ExitCodeOf(Start(u"exit 5")), 5u);
}

// Share modes hold across programs: a file one program holds without sharing is refused to
// another until it is closed, also when its program is killed.
TEST_F(ProgramProcessTest, AFileOneProgramHoldsWithoutSharingIsRefusedToOthersUntilItGoes) {
  const std::u16string file = u"C:\\held.txt";
  auto openHere = [&] {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return error;
  };
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "closed");
    DebugLog::Clear();
    Started holder = Start(u"hold-file " + file);
    ASSERT_TRUE(LogShows("tdproc: holds the file")) << DebugLog::Text();
    EXPECT_EQ(openHere(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ExitCodeOf(Start(u"hold-file " + file)), ERROR_SHARING_VIOLATION);
    if (kill) {
      TerminateProcess(holder.process, 9);
    } else {
      HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"TdProcFile-quit");
      ASSERT_NE(quit, nullptr);
      SetEvent(quit);
      CloseHandle(quit);
    }
    EXPECT_EQ(ExitCodeOf(holder), kill ? 9u : 0u);
    EXPECT_EQ(openHere(), ERROR_SUCCESS);
  }
}

// A mapping of the paging file is the same memory in every program that maps it, and in the
// kernel's own process: a write shows in the others' views at once. It goes with the last
// program that holds it, also one that ends without closing its handle and view.
TEST_F(ProgramProcessTest, ProgramsShareAMappingsMemoryByNameUntilTheLastOneGoes) {
  HANDLE written = CreateEventW(nullptr, TRUE, FALSE, u"TdShared-written");
  HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, u"TdShared-answered");
  Started creator = Start(u"share-create Local\\TdShared");
  ASSERT_NE(creator.process, nullptr);
  ASSERT_EQ(WaitForSingleObject(written, kGenerousMilliseconds), WAIT_OBJECT_0);
  HANDLE here = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Local\\TdShared");
  ASSERT_NE(here, nullptr) << GetLastError();
  const char* view = static_cast<const char*>(MapViewOfFile(here, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr) << GetLastError();
  EXPECT_STREQ(view, "pattern A");

  EXPECT_EQ(ExitCodeOf(Start(u"share-answer TdShared")), 0u);
  EXPECT_STREQ(view + win32::kAllocationGranularity + 16, "answer from B");
  EXPECT_EQ(ExitCodeOf(Start(u"share-read-only Global\\TdShared")), static_cast<DWORD>(STATUS_ACCESS_VIOLATION));
  EXPECT_TRUE(DebugLog::Contains("tdproc: write view refused 5")) << DebugLog::Text();  // ERROR_ACCESS_DENIED
  EXPECT_TRUE(DebugLog::Contains("tdproc: reads answer from B")) << DebugLog::Text();
  EXPECT_EQ(ExitCodeOf(creator), 0u);
  EXPECT_TRUE(DebugLog::Contains("tdproc: saw answer from B")) << DebugLog::Text();

  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(here);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Local\\TdShared"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(answered);
  CloseHandle(written);
}

TEST_F(ProgramProcessTest, HandlesLeftOpenAtExitAreReported) {
  EXPECT_EQ(ExitCodeOf(Start(u"leak")), 0u);
  EXPECT_TRUE(DebugLog::Contains("left 1 handles open: 0x")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("(Event TdProcLeftOpen)")) << DebugLog::Text();
}

TEST_F(ProgramProcessTest, GdiObjectsLeftAtExitAreReported) {
  EXPECT_EQ(ExitCodeOf(Start(u"gdi-leak")), 0u);
  EXPECT_TRUE(DebugLog::Contains("gdi32: left 1 GDI objects: 0x")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("(Brush)\n")) << DebugLog::Text();
}

// A program whose image never finishes loading is given up on: its start fails and it is killed,
// rather than being handed to its creator half started.
TEST_F(ProgramProcessTest, AProgramThatNeverLoadsFailsToStart) {
  std::filesystem::copy_file(TEST_HANGING_PROGRAM_FILE, ProgramFolder() / "tdhang.exe");
  kernel::SetProgramLoadWait(std::chrono::milliseconds(300));
  Started hanging = Start(u"", u"C:\\Program Files\\TD\\tdhang.exe");
  DWORD error = GetLastError();
  kernel::SetProgramLoadWait(std::chrono::minutes(1));
  EXPECT_EQ(hanging.process, nullptr);
  EXPECT_EQ(error, ERROR_SEM_TIMEOUT);
  EXPECT_EQ(ExitCodeOf(Start(u"exit 5")), 5u);
}

// The programs of a computer share its window station: they find each other's windows and send
// and post to them; a window goes with its program, however the program ends.
TEST_F(ProgramProcessTest, ProgramsFindAndMessageEachOthersWindows) {
  Started server = Start(u"serve \"TdWin A\" Global\\TdWinX", kWindowProgram);
  ASSERT_NE(server.process, nullptr) << GetLastError();
  HWND window = tdlink::testing::WaitForWindowByTitle(u"TdWin A", std::chrono::minutes(1));
  ASSERT_NE(window, nullptr) << DebugLog::Text();
  ASSERT_TRUE(LogShows("tdwin: ready pid " + std::to_string(server.processId))) << DebugLog::Text();
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(window, &pid);
  EXPECT_EQ(pid, server.processId);
  EXPECT_TRUE(DebugLog::Contains("tdwin: ready pid " + std::to_string(pid) + " tid " + std::to_string(tid)))
      << DebugLog::Text();

  // The text goes into the other process by value, and its window procedure takes it.
  EXPECT_TRUE(SetWindowTextW(window, u"TdWin B"));
  WCHAR title[16] = {};
  EXPECT_EQ(GetWindowTextW(window, title, 16), 7);
  EXPECT_EQ(std::u16string(title), u"TdWin B");

  EXPECT_EQ(ExitCodeOf(Start(u"talk \"TdWin B\" Global\\TdWinX", kWindowProgram)), 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdwin: window of pid " + std::to_string(pid) + " tid " + std::to_string(tid)));
  EXPECT_TRUE(DebugLog::Contains("tdwin: title TdWin B"));
  EXPECT_TRUE(DebugLog::Contains("tdwin: copydata 260 of 520 bytes")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdwin: ping 4")) << DebugLog::Text();  // the broadcast reached it
  EXPECT_TRUE(DebugLog::Contains("tdwin: setting TdWinSetting")) << "a setting change's text goes by value";
  // Both programs registered the same message value.
  std::string registered = "tdwin: registered " + std::to_string(RegisterWindowMessageW(u"TdWinPing"));
  std::string log = DebugLog::Text();
  size_t first = log.find(registered);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(registered, first + 1), std::string::npos) << log;

  // The posted WM_QUIT ended the server's loop with its code.
  EXPECT_EQ(ExitCodeOf(server), 23u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\TdWinX"), nullptr);
}

// The platform's libraries a program brought in are Windows' own libraries to it: a function it
// binds late by GetProcAddress is found there, as one no library has is not.
TEST_F(ProgramProcessTest, AProgramFindsTheFunctionsOfTheWindowsLibrariesItUsesByName) {
  struct Lookup {
    const char16_t* arguments;
    const char* said;
  };
  const Lookup lookups[] = {
      {u"lookup user32.dll PostMessageW", "tdwin: found PostMessageW"},
      {u"lookup user32.dll ChangeWindowMessageFilterEx", "tdwin: found ChangeWindowMessageFilterEx"},
      {u"lookup user32.dll NoSuchFunctionAnywhere", "tdwin: missing NoSuchFunctionAnywhere"},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.said);
    EXPECT_EQ(ExitCodeOf(Start(lookup.arguments, kWindowProgram)), 0u) << DebugLog::Text();
    EXPECT_TRUE(DebugLog::Contains(lookup.said)) << DebugLog::Text();
  }
}

TEST_F(ProgramProcessTest, ASendToAProgramThatDoesNotPumpTimesOutAndItsWindowGoesWhenItIsKilled) {
  Started deaf = Start(u"deaf TdWinDeaf", kWindowProgram);
  ASSERT_NE(deaf.process, nullptr) << GetLastError();
  ASSERT_TRUE(LogShows("tdwin: deaf")) << DebugLog::Text();
  HWND window = FindWindowW(nullptr, u"TdWinDeaf");
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  EXPECT_FALSE(SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, 50, &result));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // Text cannot be posted into another process.
  EXPECT_FALSE(PostMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  EXPECT_TRUE(TerminateProcess(deaf.process, 9));
  EXPECT_EQ(ExitCodeOf(deaf), 9u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindowW(nullptr, u"TdWinDeaf"), nullptr);
}

// Programs of the token tests: tdtoken.exe, and tdadmin.exe whose manifest requires administrator
// rights.
class ProgramTokenTest : public ProgramProcessTest {
 protected:
  static constexpr const char16_t* kTokenProgram = u"C:\\Program Files\\TD\\tdtoken.exe";
  static constexpr const char16_t* kAdminProgram = u"C:\\Program Files\\TD\\tdadmin.exe";

  void SetUp() override {
    ProgramProcessTest::SetUp();
    std::filesystem::path folder = ProgramFolder();
    std::filesystem::copy_file(TEST_TOKEN_PROGRAM_FILE, folder / "tdtoken.exe");
    std::filesystem::copy_file(TEST_TOKEN_PROGRAM_FILE, folder / "tdadmin.exe");
    std::ofstream(folder / "tdadmin.exe.manifest")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
           "    <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\n"
           "  </requestedPrivileges></security></trustInfo>\n</assembly>\n";
  }
  void TearDown() override {
    kernel::SetProcessUserIsAdministrator(true);
    ProgramProcessTest::TearDown();
  }
  static std::u16string Quoted(const char16_t* path) { return u"\"" + std::u16string(path) + u"\""; }
};

// A program of lower integrity reaches a window of a higher one only with what the window lets
// in: the user's unelevated program posts to the computer's own (elevated) window.
LRESULT CALLBACK CountFilteredPosts(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static int* posts = nullptr;
  if (message == WM_NCCREATE) posts = static_cast<int*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
  if (message == WM_USER + 7 && posts != nullptr) ++*posts;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(ProgramTokenTest, AMessageFromALowerIntegrityProgramIsDroppedUnlessTheWindowLetsItIn) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CountFilteredPosts;
  windowClass.lpszClassName = u"TdFilterWindow";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  int posts = 0;
  HWND window = CreateWindowExW(0, u"TdFilterWindow", u"TdFilter", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                &posts);
  ASSERT_NE(window, nullptr);
  auto postAsTheUser = [&] {
    HANDLE system = win32::OpenSystemToken();
    Started service = Start(u"service " + Quoted(kWindowProgram) + u" post TdFilter", kTokenProgram, system);
    CloseHandle(system);
    EXPECT_EQ(ExitCodeOf(service), 0u) << DebugLog::Text();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  postAsTheUser();
  EXPECT_TRUE(DebugLog::Contains("tdwin: post refused 5")) << DebugLog::Text();
  EXPECT_EQ(posts, 0);
  CHANGEFILTERSTRUCT change{sizeof(CHANGEFILTERSTRUCT), 0};
  ASSERT_TRUE(ChangeWindowMessageFilterEx(window, WM_USER + 7, MSGFLT_ALLOW, &change));
  postAsTheUser();
  EXPECT_TRUE(DebugLog::Contains("tdwin: post taken")) << DebugLog::Text();
  EXPECT_EQ(posts, 1);
  DestroyWindow(window);
  UnregisterClassW(u"TdFilterWindow", nullptr);
}

TEST_F(ProgramTokenTest, AStandardUsersProgramThatRequiresAdministratorRightsDoesNotStart) {
  kernel::SetProcessUserIsAdministrator(false);
  EXPECT_EQ(Start(u"report", kAdminProgram).process, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ELEVATION_REQUIRED);
  EXPECT_EQ(ExitCodeOf(Start(u"report", kTokenProgram)), 0u);
  EXPECT_TRUE(DebugLog::Contains("tdtoken: tdtoken.exe session 1/1 user User elevated 0 integrity 0x2000 admins 0"))
      << DebugLog::Text();
  // Nor does one that a program of the user's starts.
  EXPECT_EQ(ExitCodeOf(Start(u"report " + Quoted(kAdminProgram) + u" report", kTokenProgram)),
            ERROR_ELEVATION_REQUIRED);
}

TEST_F(ProgramTokenTest, PriorityClassesAreSeenAcrossProcessesAndReachLinux) {
  Started program = Start(u"priority", kTokenProgram);
  ASSERT_NE(program.process, nullptr) << GetLastError();
  ASSERT_TRUE(LogShows("tdtoken: priority set")) << DebugLog::Text();
  EXPECT_EQ(GetPriorityClass(program.process), BELOW_NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(GetThreadPriority(program.thread), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(program.processId)), 12) << "below normal, lowest";
  EXPECT_TRUE(SetPriorityClass(program.process, IDLE_PRIORITY_CLASS));
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(program.processId)), 17) << "idle, lowest";
  EXPECT_FALSE(SetPriorityClass(program.process, 0x12345));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"TdTokenPriority-quit");
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  CloseHandle(quit);
  EXPECT_EQ(ExitCodeOf(program), 0u);
  EXPECT_TRUE(DebugLog::Contains("tdtoken: class 0x0040 thread -2")) << DebugLog::Text();
}

// Services of the computer's service control manager, whose programs it starts in processes of
// their own: tdtoken.exe's "dispatch" mode is the service program, its "scm" mode a program that
// controls a service.
class ServiceProcessTest : public ProgramTokenTest {
 protected:
  void SetUp() override {
    ProgramTokenTest::SetUp();
    HKEY services = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services", 0, nullptr, 0, KEY_READ,
                              nullptr, &services, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(services);
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr) << GetLastError();
  }
  void TearDown() override {
    EXPECT_TRUE(CloseServiceHandle(manager_));
    ProgramTokenTest::TearDown();
  }

  // Installs tdtoken.exe as the service "tdtoken" with the dispatch mode's `arguments`.
  SC_HANDLE CreateTokenService(const std::u16string& arguments = u"") {
    std::u16string path = Quoted(kTokenProgram) + u" dispatch " + arguments;
    return CreateServiceW(manager_, u"tdtoken", u"tdtoken", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                          nullptr);
  }
  // The service's status once it is no longer `leaving` (a deadline, never a pace).
  static SERVICE_STATUS_PROCESS StatusOnceNot(SC_HANDLE service, DWORD leaving) {
    SERVICE_STATUS_PROCESS status{};
    tdlink::testing::PollUntil(
        [&] {
          DWORD needed = 0;
          return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                      sizeof status, &needed) &&
                 status.dwCurrentState != leaving;
        },
        std::chrono::seconds(60));
    return status;
  }
  // Stops the service and waits until its program's process has ended.
  static void StopAndAwaitItsProcess(SC_HANDLE service, DWORD processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    ASSERT_NE(process, nullptr) << GetLastError();
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process, kGenerousMilliseconds), WAIT_OBJECT_0);
    CloseHandle(process);
  }

  SC_HANDLE manager_ = nullptr;
};

constexpr const char* kSystemReport = "tdtoken: tdtoken.exe session 0/0 user SYSTEM elevated 1 integrity 0x4000 admins 1";

TEST_F(ServiceProcessTest, AProgramStartsAServiceWhoseProgramRunsAsTheSystemInSessionZeroAndStopsIt) {
  // The image path unquoted, as one argument: the manager finds the program in it.
  const std::u16string image = std::u16string(kTokenProgram) + u" dispatch";
  Started controller = Start(u"scm tdctl " + Quoted(image.c_str()), kAdminProgram);
  ASSERT_NE(controller.process, nullptr) << GetLastError();
  EXPECT_EQ(ExitCodeOf(controller), 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdtoken: service state 4\n")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdtoken: service process own session 0 user SYSTEM\n")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains(kSystemReport)) << "the service's own view of its process";
  EXPECT_TRUE(DebugLog::Contains("tdtoken: service stop\n"));
  EXPECT_TRUE(DebugLog::Contains("tdtoken: service process ended\n")) << DebugLog::Text();
  EXPECT_EQ(OpenServiceW(manager_, u"tdctl", SERVICE_QUERY_STATUS), nullptr) << "the controller deleted it";
}

TEST_F(ServiceProcessTest, AServiceInSessionZeroStartsTheUsersProgramInTheUsersSession) {
  HANDLE user = nullptr;
  EXPECT_FALSE(WTSQueryUserToken(1, &user)) << "only the system's services get the user's token";
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  // The service starts tdtoken.exe as the user; that one, unelevated, starts tdadmin.exe, which
  // asks for administrator rights and gets them: the user is an administrator.
  SC_HANDLE service = CreateTokenService(Quoted(kTokenProgram) + u" report " + Quoted(kAdminProgram) + u" report");
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(LogShows("tdtoken: the user's program ended with 0\n")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains(kSystemReport)) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdtoken: tdtoken.exe session 1/1 user User elevated 0 integrity 0x2000 admins 0"))
      << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdtoken: tdadmin.exe session 1/1 user User elevated 1 integrity 0x3000 admins 1"))
      << DebugLog::Text();
  SERVICE_STATUS_PROCESS status = StatusOnceNot(service, SERVICE_START_PENDING);
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_RUNNING});
  StopAndAwaitItsProcess(service, status.dwProcessId);
  EXPECT_TRUE(DeleteService(service));
  EXPECT_TRUE(CloseServiceHandle(service));
}

TEST_F(ServiceProcessTest, AServiceWhoseProcessIsKilledIsStoppedAsAbortedAndStartsAgain) {
  SC_HANDLE service = CreateTokenService();
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  SERVICE_STATUS_PROCESS running = StatusOnceNot(service, SERVICE_START_PENDING);
  ASSERT_EQ(running.dwCurrentState, DWORD{SERVICE_RUNNING});
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running.dwProcessId);
  ASSERT_NE(process, nullptr) << GetLastError();
  ASSERT_TRUE(TerminateProcess(process, 9));
  EXPECT_EQ(WaitForSingleObject(process, kGenerousMilliseconds), WAIT_OBJECT_0);
  CloseHandle(process);

  SERVICE_STATUS_PROCESS stopped = StatusOnceNot(service, SERVICE_RUNNING);
  EXPECT_EQ(stopped.dwCurrentState, DWORD{SERVICE_STOPPED});
  EXPECT_EQ(stopped.dwWin32ExitCode, DWORD{ERROR_PROCESS_ABORTED});
  EXPECT_EQ(stopped.dwProcessId, 0u);
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_NOT_ACTIVE});

  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << "a killed service starts again: " << GetLastError();
  SERVICE_STATUS_PROCESS again = StatusOnceNot(service, SERVICE_START_PENDING);
  EXPECT_EQ(again.dwCurrentState, DWORD{SERVICE_RUNNING});
  EXPECT_NE(again.dwProcessId, running.dwProcessId);
  StopAndAwaitItsProcess(service, again.dwProcessId);
  EXPECT_TRUE(DeleteService(service));
  EXPECT_TRUE(CloseServiceHandle(service));
}

TEST_F(ServiceProcessTest, AStandardUsersProgramMayNotCreateServices) {
  kernel::SetProcessUserIsAdministrator(false);
  const std::u16string image = std::u16string(kTokenProgram) + u" dispatch";
  EXPECT_EQ(ExitCodeOf(Start(u"scm tdctl " + Quoted(image.c_str()), kTokenProgram)), DWORD{ERROR_ACCESS_DENIED})
      << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdtoken: manager refused 5\n")) << DebugLog::Text();
}

class ProgramDeviceTest : public ProgramProcessTest {
 protected:
  void SetUp() override {
    ProgramProcessTest::SetUp();
    bottom_ = kernel_test::LoadLayers("ProcTestBottom", DO_BUFFERED_IO, 0)[0];
    UNICODE_STRING name = Text(u"\\??\\ProcTestLink");
    UNICODE_STRING target = Text(u"\\Device\\ProcTestBottom");
    ASSERT_EQ(IoCreateSymbolicLink(&name, &target), STATUS_SUCCESS);
  }
  void TearDown() override {
    UNICODE_STRING name = Text(u"\\??\\ProcTestLink");
    EXPECT_EQ(IoDeleteSymbolicLink(&name), STATUS_SUCCESS);
    kernel_test::UnloadLayers();
    ProgramProcessTest::TearDown();
  }
  static bool QueuedWithin(size_t count) {
    return tdlink::testing::PollUntil([&] { return kernel_test::QueuedCount() == count; }, std::chrono::seconds(60));
  }

  kernel_test::Layer* bottom_ = nullptr;
};

TEST_F(ProgramDeviceTest, AReadThatPendsDeliversItsDataIntoTheProgram) {
  bottom_->pend = true;
  Started reader = Start(u"read \\\\.\\ProcTestLink");
  ASSERT_TRUE(QueuedWithin(1));
  PIRP irp = kernel_test::TakeQueued();
  ASSERT_NE(irp, nullptr);
  std::memcpy(irp->AssociatedIrp.SystemBuffer, "from the driver", 15);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 15;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  EXPECT_EQ(ExitCodeOf(reader), 0u);
  EXPECT_TRUE(DebugLog::Contains("tdproc: read from the driver")) << DebugLog::Text();

  // A buffer the program cannot write is refused before the request is sent, however large.
  bottom_->pend = false;
  for (const char16_t* buffer : {u"none 16", u"none 1048576", u"readonly 16", u"readonly 1048576"}) {
    DebugLog::Clear();
    EXPECT_EQ(ExitCodeOf(Start(u"read-unwritable \\\\.\\ProcTestLink " + std::u16string(buffer))), 0u);
    EXPECT_TRUE(DebugLog::Contains("tdproc: refused 998")) << NarrowUtf16(buffer) << DebugLog::Text();  // ERROR_NOACCESS
  }
}

unsigned char PatternAt(size_t i) { return static_cast<unsigned char>(i % 251); }

// A program's large heap buffers lie in memory it shares with the kernel and are worked on in
// place; every byte still arrives where it belongs, both ways, after the request has pended.
TEST_F(ProgramDeviceTest, LargeReadsAndWritesOfAProgramsHeapBuffersArriveWhole) {
  bottom_->pend = true;
  for (size_t bytes : {size_t{256} << 10, (size_t{4} << 20) + 5}) {
    SCOPED_TRACE(bytes);
    DebugLog::Clear();
    Started reader = Start(u"read-large \\\\.\\ProcTestLink " + WidenUtf8(std::to_string(bytes)));
    ASSERT_TRUE(QueuedWithin(1));
    PIRP read = kernel_test::TakeQueued();
    ASSERT_NE(read, nullptr);
    auto* into = static_cast<unsigned char*>(read->AssociatedIrp.SystemBuffer);
    for (size_t i = 0; i < bytes; ++i) into[i] = PatternAt(i);
    read->IoStatus.Status = STATUS_SUCCESS;
    read->IoStatus.Information = bytes;
    IoCompleteRequest(read, IO_NO_INCREMENT);
    EXPECT_EQ(ExitCodeOf(reader), 0u);
    EXPECT_TRUE(DebugLog::Contains("tdproc: read large " + std::to_string(bytes) + " intact")) << DebugLog::Text();

    Started writer = Start(u"write-large \\\\.\\ProcTestLink " + WidenUtf8(std::to_string(bytes)));
    ASSERT_TRUE(QueuedWithin(1));
    PIRP write = kernel_test::TakeQueued();
    ASSERT_NE(write, nullptr);
    const auto* from = static_cast<const unsigned char*>(write->AssociatedIrp.SystemBuffer);
    size_t same = 0;
    while (same < bytes && from[same] == PatternAt(same)) ++same;
    EXPECT_EQ(same, bytes) << "the driver sees the program's bytes";
    write->IoStatus.Status = STATUS_SUCCESS;
    write->IoStatus.Information = bytes;
    IoCompleteRequest(write, IO_NO_INCREMENT);
    EXPECT_EQ(ExitCodeOf(writer), 0u);
    EXPECT_TRUE(DebugLog::Contains("tdproc: wrote " + std::to_string(bytes))) << DebugLog::Text();
  }
}

// Into a buffer on the program's stack, and into one of its heap that the kernel reaches in place.
TEST_F(ProgramDeviceTest, AProgramKilledInTheMiddleOfAReadHasItCancelledAndTheDeviceOpensAgain) {
  ScopedVerifierCapture verifier;
  for (const char16_t* read : {u"read \\\\.\\ProcTestLink", u"read-large \\\\.\\ProcTestLink 1048576"}) {
    SCOPED_TRACE(NarrowUtf16(read));
    DebugLog::Clear();
    bottom_->pend = true;
    Started reader = Start(read);
    ASSERT_TRUE(QueuedWithin(1));
    ASSERT_TRUE(LogShows("tdproc: reading"));
    kernel_test::TakeLog();
    EXPECT_TRUE(TerminateProcess(reader.process, 77));
    EXPECT_EQ(ExitCodeOf(reader), 77u);
    EXPECT_TRUE(DebugLog::Contains(") was ended by another with code 77")) << DebugLog::Text();
    EXPECT_EQ(kernel_test::QueuedCount(), 0u);
    EXPECT_EQ(kernel_test::TakeLog(), (std::vector<std::string>{"cleanup bottom", "close bottom"}));
    // The device was opened exclusively (no sharing): another program opens it again.
    bottom_->pend = false;
    EXPECT_EQ(ExitCodeOf(Start(u"read \\\\.\\ProcTestLink")), 0u);
  }
  EXPECT_EQ(verifier.Failures(), std::vector<std::string>{});
}

// Signals the event whose handle value the request carries, looked up as the requester sees it.
NTSTATUS SignalEventInRequest(PIRP irp) {
  ULONG64 value = 0;
  std::memcpy(&value, irp->AssociatedIrp.SystemBuffer, sizeof value);
  PVOID event = nullptr;
  const NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(value), EVENT_MODIFY_STATE,
                                                    *ExEventObjectType, irp->RequestorMode, &event, nullptr);
  if (!NT_SUCCESS(status)) return status;
  KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
  ObDereferenceObject(event);
  return STATUS_SUCCESS;
}

// An event handle a program puts in a request is resolved in that program's own handle table, as
// by user mode in the kernel's process; another program's value means nothing there.
TEST_F(ProgramDeviceTest, AnEventHandleInARequestIsTheRequestingProcesssOwn) {
  bottom_->serveControl = &SignalEventInRequest;
  {
    HANDLE device = CreateFileW(u"\\\\.\\ProcTestLink", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ULONG64 value = reinterpret_cast<ULONG64>(event);
    DWORD done = 0;
    EXPECT_TRUE(DeviceIoControl(device, kernel_test::IoctlEcho(METHOD_BUFFERED), &value, sizeof value, nullptr, 0,
                                &done, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    CloseHandle(device);
  }
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, u"TdProcEvent-quit");
  // The holder makes spare events first, so that its event's value is not open in the second.
  Started holder = Start(u"event-to-driver \\\\.\\ProcTestLink 16");
  ASSERT_TRUE(LogShows("tdproc: event ")) << DebugLog::Text();
  const std::string log = DebugLog::Text();
  const size_t at = log.find("tdproc: event ") + 14;
  const std::string value = log.substr(at, log.find(' ', at) - at);
  EXPECT_NE(log.find("tdproc: event " + value + " taken, signalled"), std::string::npos) << log;
  EXPECT_EQ(ExitCodeOf(Start(u"value-to-driver \\\\.\\ProcTestLink " + WidenUtf8(value))), 0u);
  EXPECT_TRUE(DebugLog::Contains("tdproc: value refused 6")) << DebugLog::Text();  // ERROR_INVALID_HANDLE
  SetEvent(quit);
  EXPECT_EQ(ExitCodeOf(holder), 0u);
  CloseHandle(quit);
}

}  // namespace
}  // namespace platform::machine
