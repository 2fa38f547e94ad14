#include <gtest/gtest.h>

#include "lib/tdapix/tdap_os_class.h"
#include "platform/win32/kernel32/system_information_control.h"

namespace {

struct VersionCase {
  DWORD major, minor;
  bool workstation;
  BYTE osClass;
};

TEST(TdapOsClass, EachWindowsVersionAsWorkstationAndServer) {
  const VersionCase cases[] = {
      {4, 0, true, 255},  {4, 90, false, 255}, {5, 0, true, 5},    {5, 0, false, 5},  {5, 1, true, 6},
      {5, 1, false, 6},   {5, 2, true, 6},     {5, 2, false, 7},   {5, 9, false, 7},  {6, 0, true, 8},
      {6, 0, false, 9},   {6, 1, true, 10},    {6, 1, false, 11},  {6, 2, true, 12},  {6, 2, false, 13},
      {6, 3, true, 14},   {6, 3, false, 15},   {6, 4, true, 14},   {10, 0, true, 14}, {10, 0, false, 15},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(tdap::OsClassOf(c.major, c.minor, c.workstation), c.osClass)
        << c.major << "." << c.minor << (c.workstation ? " workstation" : " server");
  }
}

struct ComputerCase {
  int major, minor;
  bool server;
  bool readable;
  BYTE osClass;
};

TEST(TdapOsClass, TheComputersVersionAsGetVersionExWGivesIt) {
  const ComputerCase cases[] = {
      {5, 1, false, true, 6}, {5, 2, false, true, 6},  {5, 2, true, true, 7},  {6, 0, false, true, 8},
      {6, 0, true, true, 9},  {6, 1, false, true, 10}, {6, 1, true, true, 11}, {6, 2, false, true, 12},
      {6, 2, true, true, 13}, {6, 3, false, true, 14}, {6, 3, true, true, 15}, {6, 1, false, false, 255},
  };
  const platform::win32::ComputerIdentity original = platform::win32::CurrentComputerIdentity();
  for (const ComputerCase& c : cases) {
    platform::win32::ComputerIdentity computer = original;
    computer.windowsMajor = c.major;
    computer.windowsMinor = c.minor;
    computer.server = c.server;
    computer.x64 = c.major != 5 || c.minor != 1;
    computer.versionReadable = c.readable;
    platform::win32::SetComputerIdentity(computer);
    EXPECT_EQ(tdap::ReadOsClass(), c.osClass) << c.major << "." << c.minor << (c.server ? " server" : "")
                                               << (c.readable ? "" : " unreadable");
  }
  platform::win32::SetComputerIdentity(original);
}

}  // namespace
