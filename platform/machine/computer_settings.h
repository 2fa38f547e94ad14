// The settings file that describes one simulated computer:
//
//   [computer]
//   name = TDHOST            ; the computer name (GetComputerNameW)
//   windows = 6.1            ; major.minor Windows version
//   processor = x64          ; x86 or x64; the build's own when not given
//   time_scale = 1           ; the platform clock's speed-up
//   image = ../out/demo-host ; the installation image folder, relative to this file
//   administrator = yes      ; whether the computer's user is an administrator (yes or no)
//   [drives]
//   C = C                    ; drive letter = folder inside the image
//   [devices]
//   usb_host = port0         ; a device model by its registered name = the model's own setting
//   [cable]                  ; optional: this computer's end of the cable to the other computer
//   end = host               ; host: the host controller's port; device: the bridge's device end
//   socket = ../out/cable    ; a local socket, relative to this file, or
//   tcp = 127.0.0.1:5000     ; a numeric IPv4 address and port (one of socket and tcp)
//   mode = listen            ; listen for the other computer, or connect to it
//   [desktop]                ; optional, each key too (Windows 10's defaults):
//   taskbar_height = 40      ; pixels along the screen's bottom edge, left out of the work area
//   screen_saver_active = yes
//   screen_saver_timeout = 600 ; seconds
//   wheel_scroll_lines = 3
//   mouse_hover_time = 400   ; milliseconds
//   flat_menu = yes
//   high_contrast = no
//   [display]                ; optional: without it one adapter with one 1920x1080 monitor
//   adapter = Stand-in Graphics Adapter, 1234, 1111  ; name, PCI vendor and device id (hex); in order
//   monitor = 1, 1920x1080@60, 0 0, primary, modes 1280x720@60 1024x768@60
//                            ; adapter number (from 1), native mode, position, then any of
//                            ; "primary", "inactive" and "modes" with more modes (WxH@Hz)
//
// Comments start with ';' or '#'. Unknown sections or keys are errors: a typo must not silently
// give a computer other than the one described.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../win32/user32/desktop_settings.h"
#include "../win32/user32/display_setup.h"

namespace platform {

enum class CableEnd { None, Host, Device };

struct CableEndpointSettings {
  CableEnd end = CableEnd::None;  // None: the settings name no cable
  bool listen = false;
  std::filesystem::path socket;   // absolute; empty for TCP
  std::string tcpAddress;
  uint16_t tcpPort = 0;
};

struct ComputerSettings {
  std::string name;
  int windowsMajor = 6;
  int windowsMinor = 1;
  bool x64 = sizeof(void*) == 8;  // a 32-bit build runs x86 computers
  double timeScale = 1.0;
  std::filesystem::path image;
  bool administrator = true;
  std::map<char, std::filesystem::path> drives;  // upper-case letter -> folder (absolute)
  // Device models in the file's order: model name and its setting text (may be empty).
  std::vector<std::pair<std::string, std::string>> devices;
  CableEndpointSettings cable;
  win32::user32::DesktopSettings desktop;
  win32::user32::DisplaySetup display = win32::user32::DefaultDisplaySetup();
};

class ComputerSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ComputerSettings LoadComputerSettings(const std::filesystem::path& file);
ComputerSettings ParseComputerSettings(const std::string& text, const std::filesystem::path& baseFolder);

}  // namespace platform
