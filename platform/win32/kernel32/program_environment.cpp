#include "program_environment.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "drive_map_control.h"
#include "system_information_control.h"

namespace platform::win32 {
namespace {

constexpr char kClock[] = "TDLINK_PROGRAM_CLOCK";
constexpr char kIdentity[] = "TDLINK_PROGRAM_COMPUTER";
constexpr char kDrives[] = "TDLINK_PROGRAM_DRIVES";
constexpr char kImage[] = "TDLINK_PROGRAM_IMAGE";
constexpr char kImagePath[] = "TDLINK_PROGRAM_PATH";
constexpr char kCommandLine[] = "TDLINK_PROGRAM_COMMAND_LINE";
constexpr char kDirectory[] = "TDLINK_PROGRAM_DIRECTORY";
constexpr char kShow[] = "TDLINK_PROGRAM_SHOW";

// Fields of one entry are separated by the unit separator, which no name or path holds.
constexpr char kSeparator = '\x1f';

std::string Joined(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : std::string(1, kSeparator)) + fields[i];
  return text;
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, kSeparator)) fields.push_back(field);
  if (!text.empty() && text.back() == kSeparator) fields.emplace_back();
  return fields;
}

std::string Required(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw ProgramEnvironmentError(std::string("the program was started without ") + name);
  return value;
}

unsigned long long Number(const std::string& text, const char* what) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') throw ProgramEnvironmentError(std::string("malformed ") + what + ": " + text);
  return value;
}

std::string ClockText() {
  PlatformClock::State state = PlatformClock::CurrentState();
  char scale[64];
  std::snprintf(scale, sizeof scale, "%a", state.scale);
  return Joined({std::to_string(state.realAnchorNs), std::to_string(state.platformAnchor100ns), scale,
                 std::to_string(state.wallAtStart100ns)});
}

void AdoptClock(const std::string& text) {
  std::vector<std::string> f = Fields(text);
  if (f.size() != 4) throw ProgramEnvironmentError("malformed clock: " + text);
  PlatformClock::State state;
  state.realAnchorNs = static_cast<long long>(Number(f[0], "clock anchor"));
  state.platformAnchor100ns = Number(f[1], "clock anchor");
  state.scale = std::strtod(f[2].c_str(), nullptr);
  state.wallAtStart100ns = Number(f[3], "clock start");
  if (!(state.scale > 0)) throw ProgramEnvironmentError("malformed clock scale: " + f[2]);
  PlatformClock::AdoptState(state);
}

std::string IdentityText() {
  ComputerIdentity id = CurrentComputerIdentity();
  return Joined({NarrowUtf16(id.name), std::to_string(id.windowsMajor), std::to_string(id.windowsMinor),
                 id.server ? "1" : "0", id.x64 ? "1" : "0", id.wow64Process ? "1" : "0", NarrowUtf16(id.userName),
                 NarrowUtf16(id.windowsFolder)});
}

void AdoptIdentity(const std::string& text) {
  std::vector<std::string> f = Fields(text);
  if (f.size() != 8) throw ProgramEnvironmentError("malformed computer identity: " + text);
  ComputerIdentity id;
  id.name = WidenUtf8(f[0]);
  id.windowsMajor = static_cast<int>(Number(f[1], "Windows version"));
  id.windowsMinor = static_cast<int>(Number(f[2], "Windows version"));
  id.server = f[3] == "1";
  id.x64 = f[4] == "1";
  id.wow64Process = f[5] == "1";
  id.userName = WidenUtf8(f[6]);
  id.windowsFolder = WidenUtf8(f[7]);
  try {
    SetComputerIdentity(id);
  } catch (const std::invalid_argument& error) {
    throw ProgramEnvironmentError(std::string("computer identity: ") + error.what());
  }
}

// "C" type folder, for each drive.
std::string DrivesText() {
  std::vector<std::string> fields;
  for (const auto& [letter, drive] : DriveMap::Snapshot()) {
    fields.push_back(std::string(1, static_cast<char>(letter)));
    fields.push_back(std::to_string(drive.type));
    fields.push_back(drive.folder.string());
  }
  return Joined(fields);
}

void AdoptDrives(const std::string& text) {
  std::vector<std::string> f = text.empty() ? std::vector<std::string>{} : Fields(text);
  if (f.size() % 3 != 0) throw ProgramEnvironmentError("malformed drives: " + text);
  try {
    DriveMap::Set({});
    for (size_t i = 0; i < f.size(); i += 3) {
      if (f[i].size() != 1) throw ProgramEnvironmentError("malformed drive letter: " + f[i]);
      DriveMap::Mount(static_cast<WCHAR>(f[i][0]), f[i + 2], static_cast<UINT>(Number(f[i + 1], "drive type")));
    }
  } catch (const std::invalid_argument& error) {
    throw ProgramEnvironmentError(std::string("drives: ") + error.what());
  }
}

}  // namespace

std::vector<std::string> ProgramEnvironment(const ProgramStart& start) {
  return {
      std::string(kClock) + "=" + ClockText(),
      std::string(kIdentity) + "=" + IdentityText(),
      std::string(kDrives) + "=" + DrivesText(),
      std::string(kImage) + "=" + start.image.string(),
      std::string(kImagePath) + "=" + NarrowUtf16(start.imagePath),
      std::string(kCommandLine) + "=" + NarrowUtf16(start.commandLine),
      std::string(kDirectory) + "=" + NarrowUtf16(start.currentDirectory),
      std::string(kShow) + "=" + std::to_string(start.showWindow),
  };
}

ProgramStart AdoptProgramEnvironment() {
  AdoptClock(Required(kClock));
  AdoptIdentity(Required(kIdentity));
  AdoptDrives(Required(kDrives));
  ProgramStart start;
  start.image = Required(kImage);
  start.imagePath = WidenUtf8(Required(kImagePath));
  start.commandLine = WidenUtf8(Required(kCommandLine));
  start.currentDirectory = WidenUtf8(Required(kDirectory));
  start.showWindow = static_cast<DWORD>(Number(Required(kShow), "show command"));
  return start;
}

}  // namespace platform::win32
