#include "computer_settings.h"

#include <arpa/inet.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw ComputerSettingsError("computer settings line " + std::to_string(line) + ": " + what);
}

double ParsePositive(const std::string& value, int line) {
  try {
    size_t used = 0;
    double v = std::stod(value, &used);
    if (used == value.size() && v > 0) return v;
  } catch (const std::exception&) {
  }
  Fail(line, "'" + value + "' is not a positive number");
}

void ParseWindowsVersion(const std::string& value, int line, ComputerSettings& s) {
  int major = 0, minor = 0;
  char dot = 0;
  std::istringstream in(value);
  if (!(in >> major >> dot >> minor) || dot != '.' || !in.eof() || major < 5 || major > 6)
    Fail(line, "windows must be a version from 5.1 to 6.3, not '" + value + "'");
  s.windowsMajor = major;
  s.windowsMinor = minor;
}

void SetComputerKey(const std::string& key, const std::string& value, int line, ComputerSettings& s,
                    const std::filesystem::path& base) {
  if (key == "name") {
    if (value.empty() || value.size() > 15) Fail(line, "name must have 1 to 15 characters");
    s.name = value;
  } else if (key == "windows") {
    ParseWindowsVersion(value, line, s);
  } else if (key == "processor") {
    if (value != "x86" && value != "x64") Fail(line, "processor must be x86 or x64");
    s.x64 = value == "x64";
  } else if (key == "time_scale") {
    s.timeScale = ParsePositive(value, line);
  } else if (key == "administrator") {
    if (value != "yes" && value != "no") Fail(line, "administrator must be yes or no");
    s.administrator = value == "yes";
  } else if (key == "image") {
    s.image = std::filesystem::absolute(base / value).lexically_normal();
  } else {
    Fail(line, "unknown key '" + key + "' in [computer]");
  }
}

void SetDrive(const std::string& key, const std::string& value, int line, ComputerSettings& s) {
  if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
    Fail(line, "a drive is one letter, not '" + key + "'");
  if (value.empty()) Fail(line, "drive " + key + " names no folder");
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  if (s.drives.count(letter)) Fail(line, std::string("drive ") + letter + " is given twice");
  s.drives[letter] = value;
}

void AddDevice(const std::string& key, const std::string& value, int line, ComputerSettings& s) {
  if (key.empty()) Fail(line, "a device needs its model's name");
  for (const auto& device : s.devices)
    if (device.first == key) Fail(line, "device " + key + " is given twice");
  s.devices.emplace_back(key, value);
}

void SetTcpAddress(const std::string& value, int line, CableEndpointSettings& cable) {
  size_t colon = value.rfind(':');
  unsigned long port = 0;
  size_t used = 0;
  try {
    if (colon != std::string::npos) port = std::stoul(value.substr(colon + 1), &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (colon == std::string::npos || colon == 0 || used == 0 || used != value.size() - colon - 1 || port == 0 ||
      port > 65535)
    Fail(line, "tcp must be address:port with a port from 1 to 65535, not '" + value + "'");
  cable.tcpAddress = value.substr(0, colon);
  in_addr numeric;
  if (inet_pton(AF_INET, cable.tcpAddress.c_str(), &numeric) != 1)
    Fail(line, "tcp needs a numeric IPv4 address, not '" + cable.tcpAddress + "'");
  cable.tcpPort = static_cast<uint16_t>(port);
}

void SetCableKey(const std::string& key, const std::string& value, int line, CableEndpointSettings& cable,
                 const std::filesystem::path& base) {
  if (key == "end") {
    if (value != "host" && value != "device") Fail(line, "end must be host or device");
    cable.end = value == "host" ? CableEnd::Host : CableEnd::Device;
  } else if (key == "mode") {
    if (value != "listen" && value != "connect") Fail(line, "mode must be listen or connect");
    cable.listen = value == "listen";
  } else if (key == "socket") {
    if (value.empty()) Fail(line, "socket names no path");
    cable.socket = std::filesystem::absolute(base / value).lexically_normal();
  } else if (key == "tcp") {
    SetTcpAddress(value, line, cable);
  } else {
    Fail(line, "unknown key '" + key + "' in [cable]");
  }
}

bool ParseYesNo(const std::string& key, const std::string& value, int line) {
  if (value != "yes" && value != "no") Fail(line, key + " must be yes or no");
  return value == "yes";
}

unsigned ParseCount(const std::string& key, const std::string& value, int line, unsigned low, unsigned high) {
  size_t used = 0;
  unsigned long v = 0;
  try {
    if (!value.empty() && value[0] != '-') v = std::stoul(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size() || v < low || v > high)
    Fail(line, key + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<unsigned>(v);
}

void SetDesktopKey(const std::string& key, const std::string& value, int line, win32::user32::DesktopSettings& d) {
  if (key == "taskbar_height") d.taskbarHeight = static_cast<LONG>(ParseCount(key, value, line, 0, 1000));
  else if (key == "screen_saver_active") d.screenSaverActive = ParseYesNo(key, value, line);
  else if (key == "screen_saver_timeout") d.screenSaverTimeoutSeconds = ParseCount(key, value, line, 1, 86400);
  else if (key == "wheel_scroll_lines") d.wheelScrollLines = ParseCount(key, value, line, 0, 100);
  else if (key == "mouse_hover_time") d.mouseHoverTimeMs = ParseCount(key, value, line, 10, 60000);
  else if (key == "flat_menu") d.flatMenu = ParseYesNo(key, value, line);
  else if (key == "high_contrast") d.highContrast = ParseYesNo(key, value, line);
  else Fail(line, "unknown key '" + key + "' in [desktop]");
}

std::vector<std::string> SplitFields(const std::string& value) {
  std::vector<std::string> fields;
  std::istringstream in(value);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(Trim(field));
  return fields;
}

USHORT ParseHexId(const std::string& text, int line) {
  size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(text, &used, 16);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || v > 0xFFFF) Fail(line, "'" + text + "' is not a PCI id (hex, 4 digits)");
  return static_cast<USHORT>(v);
}

win32::user32::DisplayMode ParseMode(const std::string& text, int line) {
  win32::user32::DisplayMode mode;
  char x = 0, at = 0;
  std::istringstream in(text);
  if (!(in >> mode.width >> x >> mode.height >> at >> mode.frequency) || x != 'x' || at != '@' || !in.eof() ||
      mode.width <= 0 || mode.height <= 0 || mode.width > 16384 || mode.height > 16384 || mode.frequency == 0)
    Fail(line, "'" + text + "' is not a mode (WxH@Hz)");
  return mode;
}

void AddDisplayAdapter(const std::string& value, int line, win32::user32::DisplaySetup& d) {
  std::vector<std::string> f = SplitFields(value);
  if (f.size() != 3 || f[0].empty()) Fail(line, "adapter must be: name, vendor id, device id");
  d.adapters.push_back(win32::user32::DisplayAdapterSetup{std::u16string(f[0].begin(), f[0].end()),
                                                          ParseHexId(f[1], line), ParseHexId(f[2], line)});
}

void AddMonitor(const std::string& value, int line, win32::user32::DisplaySetup& d) {
  std::vector<std::string> f = SplitFields(value);
  if (f.size() < 3) Fail(line, "monitor must be: adapter number, native mode, position[, ...]");
  win32::user32::MonitorSetup m;
  m.adapter = ParseCount("monitor adapter", f[0], line, 1, 16) - 1;
  if (m.adapter >= d.adapters.size()) Fail(line, "monitor names adapter " + f[0] + ", which is not given before it");
  m.native = ParseMode(f[1], line);
  m.modes.push_back(m.native);
  std::istringstream at(f[2]);
  if (!(at >> m.position.x >> m.position.y) || !at.eof()) Fail(line, "'" + f[2] + "' is not a position (x y)");
  for (size_t i = 3; i < f.size(); ++i) {
    if (f[i] == "primary") m.primary = true;
    else if (f[i] == "inactive") m.active = false;
    else if (f[i].rfind("modes ", 0) == 0) {
      std::istringstream modes(f[i].substr(6));
      for (std::string mode; modes >> mode;) m.modes.push_back(ParseMode(mode, line));
    } else Fail(line, "unknown monitor field '" + f[i] + "'");
  }
  d.monitors.push_back(m);
}

void CheckDisplay(const win32::user32::DisplaySetup& d) {
  auto fail = [](const std::string& what) { throw ComputerSettingsError("computer settings: [display] " + what); };
  if (d.monitors.empty()) fail("has no monitor");
  size_t primaries = 0;
  for (const auto& m : d.monitors) primaries += m.primary ? 1 : 0;
  if (primaries != 1) fail("needs exactly one primary monitor");
  for (const auto& m : d.monitors) {
    if (m.primary && !m.active) fail("primary monitor is inactive");
  }
}

void CheckCableKeys(const std::set<std::string>& keys) {
  if (keys.empty()) return;
  auto fail = [](const std::string& what) { throw ComputerSettingsError("computer settings: [cable] " + what); };
  if (!keys.count("end")) fail("end is missing");
  if (!keys.count("mode")) fail("mode is missing");
  if (keys.count("socket") == keys.count("tcp")) fail("needs exactly one of socket and tcp");
}

}  // namespace

ComputerSettings ParseComputerSettings(const std::string& text, const std::filesystem::path& baseFolder) {
  ComputerSettings s;
  std::istringstream in(text);
  std::string raw, section;
  std::set<std::string> cableKeys;
  bool displayGiven = false;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') Fail(lineNo, "unterminated section name");
      section = Trim(line.substr(1, line.size() - 2));
      if (section != "computer" && section != "drives" && section != "devices" && section != "cable" &&
          section != "desktop" && section != "display")
        Fail(lineNo, "unknown section [" + section + "]");
      if (section == "display" && !displayGiven) {
        s.display = win32::user32::DisplaySetup{};
        displayGiven = true;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) Fail(lineNo, "expected key = value");
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (section == "computer") SetComputerKey(key, value, lineNo, s, baseFolder);
    else if (section == "drives") SetDrive(key, value, lineNo, s);
    else if (section == "devices") AddDevice(key, value, lineNo, s);
    else if (section == "cable") {
      if (!cableKeys.insert(key).second) Fail(lineNo, "[cable] " + key + " is given twice");
      SetCableKey(key, value, lineNo, s.cable, baseFolder);
    }
    else if (section == "desktop") SetDesktopKey(key, value, lineNo, s.desktop);
    else if (section == "display") {
      if (key == "adapter") AddDisplayAdapter(value, lineNo, s.display);
      else if (key == "monitor") AddMonitor(value, lineNo, s.display);
      else Fail(lineNo, "unknown key '" + key + "' in [display]");
    }
    else Fail(lineNo, "key outside a section");
  }
  if (s.name.empty()) throw ComputerSettingsError("computer settings: [computer] name is missing");
  if (s.image.empty()) throw ComputerSettingsError("computer settings: [computer] image is missing");
  CheckCableKeys(cableKeys);
  if (displayGiven) CheckDisplay(s.display);
  if (!s.drives.count('C')) throw ComputerSettingsError("computer settings: drive C is missing");
  for (auto& [letter, folder] : s.drives) folder = (s.image / folder).lexically_normal();
  return s;
}

ComputerSettings LoadComputerSettings(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ComputerSettingsError("cannot read computer settings '" + file.string() + "'");
  std::stringstream text;
  text << in.rdbuf();
  return ParseComputerSettings(text.str(), std::filesystem::absolute(file).parent_path());
}

}  // namespace platform
