#include "platform/win32/kernel32/system_information_control.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

ComputerIdentity Identity(int major, int minor, bool server = false, bool x64 = true, bool wow64 = false) {
  ComputerIdentity id;
  id.name = u"tdPeer";
  id.userName = u"Alice";
  id.windowsMajor = major;
  id.windowsMinor = minor;
  id.server = server;
  id.x64 = x64;
  id.wow64Process = wow64;
  return id;
}

class SystemInformation : public testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    SetComputerIdentity(Identity(6, 1));
  }
  void TearDown() override {
    SetComputerIdentity(ComputerIdentity{});
    TempDrives::TearDown();
  }
};

TEST_F(SystemInformation, NamesAndTheirBufferRules) {
  WCHAR buffer[32];
  DWORD size = 3;
  EXPECT_FALSE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"TDPEER");
  EXPECT_EQ(size, 6u);

  size = 32;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"tdPeer");
  size = 2;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsFullyQualified, buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);

  size = 5;
  EXPECT_FALSE(GetUserNameW(buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(GetUserNameW(buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"Alice");
  EXPECT_EQ(size, 6u);  // counts the NUL, unlike the computer name
}

TEST_F(SystemInformation, Versions) {
  struct Case {
    int major, minor;
    bool server;
    DWORD build;
    const char16_t* servicePack;
    BYTE productType;
  } cases[] = {
      {5, 1, false, 2600, u"Service Pack 3", VER_NT_WORKSTATION}, {5, 2, true, 3790, u"Service Pack 2", VER_NT_SERVER},
      {6, 0, false, 6002, u"Service Pack 2", VER_NT_WORKSTATION}, {6, 1, false, 7601, u"Service Pack 1", VER_NT_WORKSTATION},
      {6, 2, true, 9200, u"", VER_NT_SERVER},                     {6, 3, false, 9600, u"", VER_NT_WORKSTATION},
  };
  for (const Case& c : cases) {
    SetComputerIdentity(Identity(c.major, c.minor, c.server, c.major != 5 || c.minor != 1));
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
    EXPECT_EQ(info.dwMajorVersion, DWORD(c.major));
    EXPECT_EQ(info.dwMinorVersion, DWORD(c.minor));
    EXPECT_EQ(info.dwBuildNumber, c.build);
    EXPECT_EQ(info.dwPlatformId, DWORD{VER_PLATFORM_WIN32_NT});
    EXPECT_EQ(std::u16string(info.szCSDVersion), c.servicePack);
    EXPECT_EQ(info.wProductType, c.productType);
  }
  OSVERSIONINFOEXW plain{};
  plain.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  plain.wProductType = 0x77;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&plain)));
  EXPECT_EQ(plain.wProductType, 0x77);  // the short form never writes past its size
  plain.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&plain)));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(SystemInformation, IdentitiesThatCannotBeAreRefused) {
  ComputerIdentity noFolder = Identity(6, 1);
  noFolder.windowsFolder = u"Windows";
  ComputerIdentity noName = Identity(6, 1);
  noName.name.clear();
  const ComputerIdentity cases[] = {Identity(10, 0), Identity(5, 0), Identity(5, 1, false, true), Identity(5, 1, true, false),
                                    Identity(6, 1, false, false, true), noFolder, noName};
  for (const ComputerIdentity& id : cases) EXPECT_THROW(SetComputerIdentity(id), std::invalid_argument);
}

TEST_F(SystemInformation, ProcessorArchitectureAndWow64) {
  struct Case {
    bool x64, wow64;
    BOOL isWow64;
    WORD system, native;
  } cases[] = {
      {true, false, FALSE, PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_AMD64},
      {true, true, TRUE, PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_AMD64},
      {false, false, FALSE, PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_INTEL},
  };
  for (const Case& c : cases) {
    SetComputerIdentity(Identity(6, 1, false, c.x64, c.wow64));
    BOOL wow64 = 7;
    ASSERT_TRUE(IsWow64Process(kCurrentProcess, &wow64));
    EXPECT_EQ(wow64, c.isWow64);
    SYSTEM_INFO info, native;
    GetSystemInfo(&info);
    GetNativeSystemInfo(&native);
    EXPECT_EQ(info.wProcessorArchitecture, c.system);
    EXPECT_EQ(native.wProcessorArchitecture, c.native);
    EXPECT_EQ(info.dwAllocationGranularity, 0x10000u);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
  }
  BOOL wow64;
  EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(0x1234), &wow64));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SystemInformation, FoldersAndEnvironment) {
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 5), 11u);  // too small: the size with the NUL
  ASSERT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
  ASSERT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\System32");
  ASSERT_GT(GetTempPathW(MAX_PATH, buffer), 0u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Users\\Alice\\AppData\\Local\\Temp\\");

  ASSERT_EQ(GetEnvironmentVariableW(u"systemdrive", buffer, MAX_PATH), 2u);
  EXPECT_EQ(std::u16string(buffer), u"C:");
  EXPECT_EQ(GetEnvironmentVariableW(u"USERPROFILE", buffer, 4), 15u);
  EXPECT_EQ(GetEnvironmentVariableW(u"HOME", buffer, MAX_PATH), 0u);  // the host's environment never shows
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  struct Case {
    const char16_t* source;
    const char16_t* expanded;
  } cases[] = {
      {u"%SYSTEMDRIVE%", u"C:"},
      {u"%USERPROFILE%\\x", u"C:\\Users\\Alice\\x"},
      {u"%NOT_SET% 100% %", u"%NOT_SET% 100% %"},
      {u"%windir%%SystemDrive%", u"C:\\WindowsC:"},
  };
  for (const Case& c : cases) {
    std::u16string expected = c.expanded;
    ASSERT_EQ(ExpandEnvironmentStringsW(c.source, buffer, MAX_PATH), expected.size() + 1);
    EXPECT_EQ(std::u16string(buffer), expected);
  }
  buffer[0] = u'#';
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%SYSTEMROOT%", buffer, 3), 11u);
  EXPECT_EQ(buffer[0], u'#');

  SetComputerIdentity(Identity(5, 1, false, false));
  ASSERT_GT(GetTempPathW(MAX_PATH, buffer), 0u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Documents and Settings\\Alice\\Local Settings\\Temp\\");
}

TEST_F(SystemInformation, ShellFolders) {
  struct Case {
    int csidl;
    const char16_t* vista;
    const char16_t* xp;
  } cases[] = {
      {CSIDL_PERSONAL, u"C:\\Users\\Alice\\Documents", u"C:\\Documents and Settings\\Alice\\My Documents"},
      {CSIDL_DESKTOPDIRECTORY, u"C:\\Users\\Alice\\Desktop", u"C:\\Documents and Settings\\Alice\\Desktop"},
      {CSIDL_APPDATA, u"C:\\Users\\Alice\\AppData\\Roaming", u"C:\\Documents and Settings\\Alice\\Application Data"},
      {CSIDL_COMMON_APPDATA, u"C:\\ProgramData", u"C:\\Documents and Settings\\All Users\\Application Data"},
      {CSIDL_PROGRAM_FILES, u"C:\\Program Files", u"C:\\Program Files"},
      {CSIDL_WINDOWS, u"C:\\Windows", u"C:\\Windows"},
      {CSIDL_SYSTEM, u"C:\\Windows\\System32", u"C:\\Windows\\System32"},
  };
  for (bool xp : {false, true}) {
    SetComputerIdentity(xp ? Identity(5, 1, false, false) : Identity(6, 1));
    for (const Case& c : cases) {
      WCHAR path[MAX_PATH];
      bool madeBefore = xp && std::u16string_view(c.xp) == c.vista;
      if (!madeBefore) {
        EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, c.csidl, FALSE)) << "missing " << c.csidl;
      }
      ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, c.csidl, TRUE)) << c.csidl;
      EXPECT_EQ(std::u16string(path), xp ? c.xp : c.vista);
      ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
      EXPECT_EQ(std::u16string(path), xp ? c.xp : c.vista);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(C("Users/Alice/AppData/Roaming")));
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x77, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
}

}  // namespace
}  // namespace platform::win32
