// The fixture of the library's tests on the scripted link device: the library attached beside a
// program in C:\TD (its settings file C:\TD\tdapi.ini), the link device, its bare interface path,
// and the link's second-long waits passing 20 times faster.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lib/tdapix/tdap_library.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/temp_drives.h"

namespace tdap_test {

class LibraryOnLinkDevice : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdmgrTest.exe");
    platform::PlatformClock::SetTimeScale(20);
    tdap::AttachLibrary(platform::win32::ProgramModule());
    m_link = std::make_unique<tdft_test::LinkTestDevice>();
    const std::u16string channel = m_link->ChannelPath(1);
    m_devicePath = channel.substr(0, channel.size() - std::u16string(u"\\DmaSet1").size());
  }
  void TearDown() override {
    // The library's threads first: one may still be closing its channel to the device.
    tdap::DetachLibrary();
    m_link.reset();
    platform::PlatformClock::SetTimeScale(1.0);
    TempDrives::TearDown();
  }

  std::unique_ptr<tdft_test::LinkTestDevice> m_link;
  std::u16string m_devicePath;
};

}  // namespace tdap_test
