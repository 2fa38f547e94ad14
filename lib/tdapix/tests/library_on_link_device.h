// The fixture of the library's tests on the scripted link device: the library attached beside a
// program in C:\TD (its settings file C:\TD\tdapi.ini), the link device, its bare interface path,
// and the link's second-long waits passing 20 times faster.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/tdapix/tests/library_beside_program.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/base/platform_clock.h"

namespace tdap_test {

class LibraryOnLinkDevice : public LibraryBesideProgram {
 protected:
  void SetUp() override {
    platform::PlatformClock::SetTimeScale(20);
    LibraryBesideProgram::SetUp();
    m_link = std::make_unique<tdft_test::LinkTestDevice>();
    const std::u16string channel = m_link->ChannelPath(1);
    m_devicePath = channel.substr(0, channel.size() - std::u16string(u"\\DmaSet1").size());
  }
  // The library's threads first: one may still be closing its channel to the device.
  void AfterLibrary() override {
    m_link.reset();
    platform::PlatformClock::SetTimeScale(1.0);
  }

  std::unique_ptr<tdft_test::LinkTestDevice> m_link;
  std::u16string m_devicePath;
};

}  // namespace tdap_test
