#include "platform/machine/computer_settings.h"

#include <gtest/gtest.h>

using platform::CableEnd;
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
  EXPECT_EQ(s.cable.end, CableEnd::None);
}

TEST(ComputerSettings, ReadsTheCableEndpoint) {
  const std::string kComputer = "[computer]\nname=A\nimage=i\n[drives]\nC=C\n[cable]\n";
  auto local = ParseComputerSettings(kComputer + "end = host\nsocket = ../run/cable\nmode = listen\n", "/base/m");
  EXPECT_EQ(local.cable.end, CableEnd::Host);
  EXPECT_TRUE(local.cable.listen);
  EXPECT_EQ(local.cable.socket, "/base/run/cable");
  EXPECT_TRUE(local.cable.tcpAddress.empty());

  auto tcp = ParseComputerSettings(kComputer + "mode = connect\ntcp = 10.0.0.2:5000\nend = device\n", "/b");
  EXPECT_EQ(tcp.cable.end, CableEnd::Device);
  EXPECT_FALSE(tcp.cable.listen);
  EXPECT_TRUE(tcp.cable.socket.empty());
  EXPECT_EQ(tcp.cable.tcpAddress, "10.0.0.2");
  EXPECT_EQ(tcp.cable.tcpPort, 5000);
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

TEST(ComputerSettings, RefusesACableEndpointThatIsNotWhole) {
  const char* const kBad[] = {
      "end=host\nmode=listen\n",                             // neither socket nor tcp
      "end=host\nmode=listen\nsocket=s\ntcp=1.2.3.4:5\n",     // both
      "mode=listen\nsocket=s\n",                             // no end
      "end=host\nsocket=s\n",                                // no mode
      "end=hub\nmode=listen\nsocket=s\n",                    // unknown end
      "end=host\nmode=accept\nsocket=s\n",                   // unknown mode
      "end=host\nmode=listen\nsocket=\n",                    // empty path
      "end=host\nmode=listen\nsocket=a\nsocket=b\n",         // given twice
      "end=host\nmode=listen\ntcp=1.2.3.4\n",                // no port
      "end=host\nmode=listen\ntcp=1.2.3.4:0\n",              // port 0
      "end=host\nmode=listen\ntcp=1.2.3.4:65536\n",          // port too large
      "end=host\nmode=listen\ntcp=1.2.3.4:50x\n",            // not a number
      "end=host\nmode=listen\ntcp=:5000\n",                  // no address
      "end=host\nmode=listen\ntcp=peer.lan:5000\n",          // not a numeric address
      "end=host\nmode=listen\nsocket=s\nspeed=high\n",       // unknown key
  };
  for (const char* text : kBad)
    EXPECT_THROW(ParseComputerSettings(std::string("[computer]\nname=A\nimage=i\n[drives]\nC=C\n[cable]\n") + text, "/b"),
                 ComputerSettingsError)
        << text;
}

TEST(ComputerSettings, ReadsTheDesktopWithWindowsDefaultsForWhatItLeavesOut) {
  const std::string kComputer = "[computer]\nname=A\nimage=i\n[drives]\nC=C\n";
  auto plain = ParseComputerSettings(kComputer, "/b");
  EXPECT_EQ(plain.desktop.taskbarHeight, 40);
  EXPECT_TRUE(plain.desktop.screenSaverActive);
  EXPECT_EQ(plain.desktop.wheelScrollLines, 3u);
  EXPECT_TRUE(plain.desktop.flatMenu);
  EXPECT_FALSE(plain.desktop.highContrast);

  auto set = ParseComputerSettings(kComputer +
                                       "[desktop]\ntaskbar_height = 0\nscreen_saver_active = no\n"
                                       "screen_saver_timeout = 90\nwheel_scroll_lines = 5\nmouse_hover_time = 150\n"
                                       "flat_menu = no\nhigh_contrast = yes\n",
                                   "/b");
  EXPECT_EQ(set.desktop.taskbarHeight, 0);
  EXPECT_FALSE(set.desktop.screenSaverActive);
  EXPECT_EQ(set.desktop.screenSaverTimeoutSeconds, 90u);
  EXPECT_EQ(set.desktop.wheelScrollLines, 5u);
  EXPECT_EQ(set.desktop.mouseHoverTimeMs, 150u);
  EXPECT_FALSE(set.desktop.flatMenu);
  EXPECT_TRUE(set.desktop.highContrast);

  const char* const kBad[] = {
      "taskbar_height = -1\n", "taskbar_height = 40px\n", "screen_saver_timeout = 0\n",
      "mouse_hover_time = 5\n", "flat_menu = 1\n",        "wallpaper = blue\n",
  };
  for (const char* text : kBad)
    EXPECT_THROW(ParseComputerSettings(kComputer + "[desktop]\n" + text, "/b"), ComputerSettingsError) << text;
}

}  // namespace

namespace {

TEST(ComputerSettings, ReadsTheDisplayAdaptersAndMonitors) {
  const std::string kComputer = "[computer]\nname=A\nimage=i\n[drives]\nC=C\n";
  EXPECT_EQ(ParseComputerSettings(kComputer, "/b").display.monitors.size(), 1u) << "one monitor unless told";
  auto s = ParseComputerSettings(kComputer +
                                     "[display]\nadapter = First Adapter, 10DE, 1C82\nadapter = Second, 8086, 3E92\n"
                                     "monitor = 2, 1280x1024@75, -1280 0, modes 1024x768@60 800x600@60\n"
                                     "monitor = 1, 1920x1080@60, 0 0, primary\n"
                                     "monitor = 1, 1600x900@60, 1920 0, inactive\n",
                                 "/b");
  const auto& d = s.display;
  ASSERT_EQ(d.adapters.size(), 2u);
  EXPECT_EQ(d.adapters[0].name, u"First Adapter");
  EXPECT_EQ(d.adapters[0].pciVendorId, 0x10DE);
  EXPECT_EQ(d.adapters[1].pciDeviceId, 0x3E92);
  ASSERT_EQ(d.monitors.size(), 3u);
  EXPECT_EQ(d.monitors[0].adapter, 1u);
  EXPECT_EQ(d.monitors[0].native, (platform::win32::user32::DisplayMode{1280, 1024, 32, 75}));
  EXPECT_EQ(d.monitors[0].modes.size(), 3u);
  EXPECT_EQ(d.monitors[0].position.x, -1280);
  EXPECT_TRUE(d.monitors[1].primary);
  EXPECT_FALSE(d.monitors[2].active);
}

TEST(ComputerSettings, RefusesADisplayThatIsNotWhole) {
  const std::string kComputer = "[computer]\nname=A\nimage=i\n[drives]\nC=C\n[display]\n";
  const std::string kAdapter = "adapter = A, 1234, 5678\n";
  const char* const kBad[] = {
      "",                                                    // no monitor
      "monitor = 1, 1920x1080@60, 0 0, primary\n",           // no adapter before it
      "adapter = A, 12345, 1\nmonitor = 1, 800x600@60, 0 0, primary\n",  // not a PCI id
      "adapter = A\n",                                       // fields missing
  };
  for (const char* text : kBad) EXPECT_THROW(ParseComputerSettings(kComputer + text, "/b"), ComputerSettingsError) << text;
  const char* const kBadMonitors[] = {
      "monitor = 1, 1920x1080, 0 0, primary\n",              // no rate
      "monitor = 1, 1920x1080@60, 0, primary\n",             // no y
      "monitor = 1, 1920x1080@60, 0 0\n",                    // no primary
      "monitor = 1, 1920x1080@60, 0 0, primary\nmonitor = 1, 800x600@60, 1920 0, primary\n",  // two
      "monitor = 1, 1920x1080@60, 0 0, primary, inactive\n",  // primary off
      "monitor = 1, 1920x1080@60, 0 0, primary, rotated\n",   // unknown field
      "monitor = 2, 1920x1080@60, 0 0, primary\n",            // no such adapter
  };
  for (const char* text : kBadMonitors)
    EXPECT_THROW(ParseComputerSettings(kComputer + kAdapter + text, "/b"), ComputerSettingsError) << text;
}

}  // namespace
