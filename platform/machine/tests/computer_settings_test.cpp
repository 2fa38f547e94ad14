#include "platform/machine/computer_settings.h"

#include <gtest/gtest.h>

using platform::ComputerSettingsError;
using platform::ParseComputerSettings;

namespace {

TEST(ComputerSettings, ReadsAComputerWithItsDrives) {
  auto s = ParseComputerSettings(
      "[computer]\nname = PC1\nwindows = 6.2\nprocessor = x86\ntime_scale = 50\nimage = img\n"
      "administrator = no\n[drives]\nc = C\nD = data ; trailing text is part of the folder name\n"
      "[devices]\nusb_host = port0\npci_bridge =\n",
      "/base");
  EXPECT_EQ(s.name, "PC1");
  EXPECT_EQ(s.windowsMajor, 6);
  EXPECT_EQ(s.windowsMinor, 2);
  EXPECT_FALSE(s.x64);
  EXPECT_EQ(s.timeScale, 50);
  EXPECT_EQ(s.image, "/base/img");
  EXPECT_EQ(s.drives.at('C'), "/base/img/C");
  EXPECT_EQ(s.drives.size(), 2u);
  EXPECT_FALSE(s.administrator);
  EXPECT_EQ(s.devices, (std::vector<std::pair<std::string, std::string>>{{"usb_host", "port0"}, {"pci_bridge", ""}}));
}

TEST(ComputerSettings, RefusesWhatDoesNotDescribeAComputer) {
  const char* const kBad[] = {
      "[computer]\nimage=i\n[drives]\nC=C\n",                           // no name
      "[computer]\nname=A\n[drives]\nC=C\n",                            // no image
      "[computer]\nname=A\nimage=i\n[drives]\nD=D\n",                   // no C:
      "[computer]\nname=A\nimage=i\ncolour=red\n[drives]\nC=C\n",       // unknown key
      "[computer]\nname=A\nimage=i\ntime_scale=0\n[drives]\nC=C\n",     // zero scale
      "[computer]\nname=A\nimage=i\nwindows=10.0\n[drives]\nC=C\n",     // unknown version
      "[computer]\nname=A\nimage=i\n[drives]\nC=C\nc=E\n",              // drive twice
      "[computer]\nname=A\nimage=i\n[drives]\nCD=C\n",                  // not a letter
      "[computer]\nname=A\nimage=i\n[other]\n",                         // unknown section
      "[computer]\nname=A\nimage=i\nadministrator=1\n[drives]\nC=C\n",  // not yes or no
      "[computer]\nname=A\nimage=i\n[drives]\nC=C\n[devices]\nm=1\nm=2\n",  // device twice
      "name=A\n",                                                       // outside a section
  };
  for (const char* text : kBad) EXPECT_THROW(ParseComputerSettings(text, "/b"), ComputerSettingsError) << text;
}

}  // namespace
