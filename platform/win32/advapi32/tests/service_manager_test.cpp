#include "platform/win32/advapi32/service_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/platform_clock.h"
#include "platform/base/winerror.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel_handles.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/machine/installation_image.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/advapi32/service_database.h"
#include "platform/win32/advapi32/service_processes.h"
#include "platform/win32/advapi32/service_program.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/booted_computer.h"
#include "testkit/condition_poll.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace {

class ServiceManagerTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    platform::kernel::registry::ResetHive();
    platform::machine::ConnectKernelToDriveMap();
    HANDLE key = nullptr;
    ASSERT_EQ(platform::kernel::OpenKeyByPath(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services", KEY_READ,
                                              platform::kernel::KeyPathCreation::kCreateAll, &key),
              STATUS_SUCCESS);
    ZwClose(key);
    std::filesystem::create_directories(C("TdLink"));
    std::filesystem::copy_file(TEST_DRIVER_FILE, C("TdLink/tdtest.sys"));
    platform::DebugLog::Clear();
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    platform::win32::services::StopServicePrograms();
    EXPECT_TRUE(CloseServiceHandle(manager_));
    for (const std::u16string& name : platform::kernel::LoadedServiceDrivers())
      platform::kernel::UnloadServiceDriver(std::u16string(platform::kernel::kServicesKeyPath) + name);
    platform::kernel::registry::ResetHive();
    TempDrives::TearDown();
  }

  SC_HANDLE CreateDriverService(const char16_t* name, DWORD start = SERVICE_DEMAND_START) {
    return CreateServiceW(manager_, name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, start, SERVICE_ERROR_NORMAL,
                          u"C:\\TdLink\\tdtest.sys", nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  static std::u16string Text(const char16_t* key, const char16_t* value) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return u"(no key)";
    WCHAR text[128] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    LSTATUS result = RegQueryValueExW(opened, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(opened);
    return result == ERROR_SUCCESS ? std::u16string(text) : u"(no value)";
  }

  SC_HANDLE manager_ = nullptr;
};

constexpr const char16_t* kTdTestKey = u"System\\CurrentControlSet\\Services\\tdtest";

TEST_F(ServiceManagerTest, AKernelDriverServiceIsInstalledStartedStoppedAndDeleted) {
  SC_HANDLE service = CreateDriverService(u"tdtest");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(Text(kTdTestKey, u"ImagePath"), u"\\??\\C:\\TdLink\\tdtest.sys");
  EXPECT_EQ(CreateDriverService(u"TDTEST"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_EXISTS});
  SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(u"Tandor Input Transfer Kernel Service")};
  EXPECT_TRUE(ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description));
  EXPECT_EQ(Text(kTdTestKey, u"Description"), u"Tandor Input Transfer Kernel Service");

  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(platform::DebugLog::Contains(
      "TestDriver DriverEntry \\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtest"));
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwServiceType, DWORD{SERVICE_KERNEL_DRIVER});
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_RUNNING});
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_ALREADY_RUNNING});
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_SERVICE_CONTROL});

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED});
  EXPECT_TRUE(platform::DebugLog::Contains("TestDriver DriverUnload"));
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_NOT_ACTIVE});

  SC_HANDLE second = OpenServiceA(manager_, "TdTest", SERVICE_QUERY_STATUS);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(service));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_MARKED_FOR_DELETE});
  EXPECT_EQ(CreateDriverService(u"tdtest"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_MARKED_FOR_DELETE});
  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_EQ(Text(kTdTestKey, u"Type"), u"\x0001") << "the key stays while a handle is open";
  EXPECT_TRUE(CloseServiceHandle(second));
  EXPECT_EQ(Text(kTdTestKey, u"Type"), u"(no key)");
  EXPECT_EQ(OpenServiceW(manager_, u"tdtest", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
}

TEST_F(ServiceManagerTest, RightsArgumentsAndRefusals) {
  SC_HANDLE service = CreateDriverService(u"tdtest");
  ASSERT_NE(service, nullptr);
  SC_HANDLE disabled = CreateDriverService(u"tdoff", SERVICE_DISABLED);
  ASSERT_NE(disabled, nullptr);
  SC_HANDLE program = CreateServiceW(manager_, u"gdisplaysvc", u"gdisplaysvc", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     u"C:\\TdLink\\gdisplaysvc.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(Text(u"System\\CurrentControlSet\\Services\\gdisplaysvc", u"ImagePath"), u"C:\\TdLink\\gdisplaysvc.exe");
  EXPECT_EQ(Text(u"System\\CurrentControlSet\\Services\\gdisplaysvc", u"ObjectName"), u"LocalSystem");
  SC_HANDLE queryOnly = OpenServiceW(manager_, u"tdtest", SERVICE_QUERY_STATUS);
  ASSERT_NE(queryOnly, nullptr);
  SERVICE_STATUS status{};
  SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(u"x")};

  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } calls[] = {
      {"start without the right", [&] { return StartServiceW(queryOnly, 0, nullptr); }, ERROR_ACCESS_DENIED},
      {"start a disabled service", [&] { return StartServiceW(disabled, 0, nullptr); }, ERROR_SERVICE_DISABLED},
      {"start a program's service whose file is missing", [&] { return StartServiceW(program, 0, nullptr); }, ERROR_FILE_NOT_FOUND},
      {"stop without the right", [&] { return ControlService(queryOnly, SERVICE_CONTROL_STOP, &status); }, ERROR_ACCESS_DENIED},
      {"another level", [&] { return ChangeServiceConfig2W(service, 2, &description); }, ERROR_INVALID_LEVEL},
      {"change without the right", [&] { return ChangeServiceConfig2W(queryOnly, SERVICE_CONFIG_DESCRIPTION, &description); },
       ERROR_ACCESS_DENIED},
      {"delete without the right", [&] { return DeleteService(queryOnly); }, ERROR_ACCESS_DENIED},
      {"a manager is no service", [&] { return QueryServiceStatus(reinterpret_cast<SC_HANDLE>(manager_), &status); },
       ERROR_INVALID_HANDLE},
      {"closed twice", [&] { return CloseServiceHandle(queryOnly) && CloseServiceHandle(queryOnly); }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }

  const struct {
    const char* what;
    std::function<SC_HANDLE()> call;
    DWORD error;
  } creations[] = {
      {"a name with a backslash",
       [&] { return CreateServiceW(manager_, u"a\\b", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                      SERVICE_ERROR_NORMAL, u"C:\\x.sys", nullptr, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_NAME},
      {"a program started at boot",
       [&] { return CreateServiceW(manager_, u"early", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START,
                      SERVICE_ERROR_NORMAL, u"C:\\x.exe", nullptr, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"no binary",
       [&] { return CreateServiceW(manager_, u"empty", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                      SERVICE_ERROR_NORMAL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"another database", [&] { return OpenSCManagerW(nullptr, u"Other", SC_MANAGER_CONNECT); }, ERROR_INVALID_NAME},
      {"another computer", [&] { return OpenSCManagerA("ELSEWHERE", nullptr, SC_MANAGER_CONNECT); }, ERROR_INVALID_NAME},
  };
  for (const auto& c : creations) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }

  {
    platform::kernel::ScopedThreadToken standardUser(false);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    SC_HANDLE connected = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(OpenServiceW(connected, u"tdtest", SERVICE_START), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    SC_HANDLE query = OpenServiceW(connected, u"TDTEST", SERVICE_QUERY_STATUS);
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(QueryServiceStatus(query, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED});
    EXPECT_TRUE(CloseServiceHandle(query));
    EXPECT_TRUE(CloseServiceHandle(connected));
  }
  for (SC_HANDLE h : {service, disabled, program}) {
    EXPECT_TRUE(DeleteService(h));
    EXPECT_TRUE(CloseServiceHandle(h));
  }
}

}  // namespace

namespace {

// A booted computer with the test program installed as "C:\Program Files\TD\tdsvc.exe", beside a
// decoy "C:\Program.exe" that is no program at all. The manager starts the program in a process of
// its own.
class ServiceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    computer_ = std::make_unique<tdlink::testing::BootedComputer>(
        std::vector<tdlink::testing::BuiltProgram>{{TEST_PROGRAM_FILE, "tdsvc.exe"}}, 50);
    std::ofstream(computer_->DriveC() / "Program.exe") << "not a program";
    HANDLE key = nullptr;
    ASSERT_EQ(platform::kernel::OpenKeyByPath(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services", KEY_READ,
                                              platform::kernel::KeyPathCreation::kCreateAll, &key),
              STATUS_SUCCESS);
    ZwClose(key);
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(CloseServiceHandle(manager_));
    computer_.reset();
  }
  SC_HANDLE CreateProgramService(const char16_t* name, const char16_t* path, DWORD start = SERVICE_DEMAND_START) {
    return CreateServiceW(manager_, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_NORMAL,
                          path, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Waits, with a deadline, until the service reports `state`.
  static bool WaitForState(SC_HANDLE service, DWORD state) {
    return tdlink::testing::PollUntil(
        [&] {
          SERVICE_STATUS status{};
          return QueryServiceStatus(service, &status) && status.dwCurrentState == state;
        },
        std::chrono::seconds(60));
  }
  static bool LogShows(const std::string& fragment) {
    return tdlink::testing::PollUntil([&] { return platform::DebugLog::Contains(fragment); }, std::chrono::seconds(60));
  }

  std::unique_ptr<tdlink::testing::BootedComputer> computer_;
  SC_HANDLE manager_ = nullptr;
};

constexpr const char16_t* kProgramPath = u"C:\\Program Files\\TD\\tdsvc.exe -log";

TEST_F(ServiceProgramTest, AProgramServiceIsStartedControlledStoppedAndStartedAgain) {
  SC_HANDLE service = CreateProgramService(u"tdsvc", kProgramPath);
  ASSERT_NE(service, nullptr);
  LPCWSTR arguments[] = {u"alpha", u"beta"};
  ASSERT_TRUE(StartServiceW(service, 2, arguments)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: wmain -log")) << platform::DebugLog::Text() << "the unquoted path is the program, not C:\\Program.exe";
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: main tdsvc alpha beta"));
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: state 0 refused with 13"));
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwControlsAccepted, DWORD{SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN});
  SERVICE_STATUS_PROCESS full{};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&full), sizeof full, &needed));
  EXPECT_NE(full.dwProcessId, 0u);
  EXPECT_NE(full.dwProcessId, static_cast<DWORD>(getpid())) << "the program runs in a process of its own";
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_ALREADY_RUNNING});

  struct Case {
    DWORD control;
    DWORD error;  // ERROR_SUCCESS: the control succeeds
  } cases[] = {
      {200, ERROR_SUCCESS},
      {201, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_INTERROGATE, ERROR_SUCCESS},
      {SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    SetLastError(0);
    EXPECT_EQ(ControlService(service, c.control, &status), c.error == ERROR_SUCCESS ? TRUE : FALSE);
    if (c.error != ERROR_SUCCESS) { EXPECT_EQ(GetLastError(), c.error); }
  }
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: control 200 on the dispatcher thread"));

  // The handler as user32 reaches it for device events: the program's main calls it from its own
  // thread, and the call runs on the dispatcher thread.
  EXPECT_TRUE(LogShows("tdsvc: control 11 on the dispatcher thread")) << platform::DebugLog::Text();
  EXPECT_TRUE(LogShows("tdsvc: device event answered 32775")) << platform::DebugLog::Text();
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: no call for another status handle"));

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED});
  EXPECT_FALSE(ControlService(service, 200, &status));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_NOT_ACTIVE});

  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << "a stopped service starts again: " << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: dispatcher returned TRUE")) << "the first run ended";
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(CloseServiceHandle(service));
}

TEST_F(ServiceProgramTest, StartsThatFailAndCallsFromOutsideAProgram) {
  std::ofstream(computer_->DriveC() / "Program Files/TD/notaprogram.exe") << "text";
  struct Case {
    const char16_t* name;
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"tdexit", u"\"C:\\Program Files\\TD\\tdsvc.exe\" -exit", ERROR_SERVICE_REQUEST_TIMEOUT},
      {u"tdmissing", u"C:\\Program Files\\TD\\missing.exe", ERROR_FILE_NOT_FOUND},
      {u"tdtext", u"C:\\Program Files\\TD\\notaprogram.exe", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.name));
    SC_HANDLE service = CreateProgramService(c.name, c.path);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED});
    EXPECT_TRUE(CloseServiceHandle(service));
  }
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: wmain -exit"));

  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"tdsvc"), [](DWORD, LPWSTR*) WINAPI {}}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FAILED_SERVICE_CONTROLLER_CONNECT});
  EXPECT_EQ(RegisterServiceCtrlHandlerExW(u"tdsvc", [](DWORD, DWORD, LPVOID, LPVOID) WINAPI -> DWORD { return 0; }, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(0x1234), &status));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(ServiceProgramTest, AutoStartServicesStartAtBootAndGetTheShutdownControl) {
  SC_HANDLE service = CreateProgramService(u"tdsvc", kProgramPath, SERVICE_AUTO_START);
  SC_HANDLE missing = CreateProgramService(u"tdmissing", u"C:\\nowhere\\x.exe", SERVICE_AUTO_START);
  SC_HANDLE demand = CreateProgramService(u"tddemand", kProgramPath);
  EXPECT_EQ(platform::win32::services::StartAutoStartServices(), std::vector<std::string>{"tdmissing: error 2"});
  EXPECT_TRUE(WaitForState(service, SERVICE_RUNNING));
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(demand, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED}) << "a demand-start service waits to be started";
  platform::win32::services::StopServicePrograms();
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: control 5 on the dispatcher thread"));
  EXPECT_TRUE(platform::DebugLog::Contains("tdsvc: dispatcher returned TRUE"));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_STOPPED});
  for (SC_HANDLE h : {service, missing, demand}) EXPECT_TRUE(CloseServiceHandle(h));
}

}  // namespace
