// What the two-computer tests of TdftUI.exe share: a skin whose main window has a known size and
// colours, the program installed with it and started, its window's place, its debug lines, and the
// link-up handled (the peer-speed answer, which hides the window, has come).
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/machine/computer_scenario.h"
#include "platform/win32/gdiplus/tests/gdiplus_test_images.h"
#include "testkit/computer_programs.h"

namespace tdftui_link_test {

using platform::machine::ScenarioContext;
using tdlink::testing::StartedProgram;

constexpr auto kDeadline = std::chrono::seconds(60);
// A deadline, never a pace, in the computer's time: its clock runs twenty times faster.
constexpr DWORD kGenerousMilliseconds = 1200000;
constexpr UINT kUiShow = WM_USER + 7;
constexpr UINT kPeerName = 1037;
constexpr UINT kRemoteTitle = 1054;
constexpr int kSkinWidth = 300;
constexpr int kSkinHeight = 200;
constexpr int kLargeWidth = 360;
constexpr int kLargeHeight = 240;
constexpr int kDialogWidth = 240;
constexpr int kDialogHeight = 120;
constexpr UINT kSwitchButton = 1055;
constexpr UINT kCloseButton = 1043;
constexpr char kBothShown = 's';
constexpr int kKeyedColumns = 60;                 // the skin's left columns are the colour key
constexpr Gdiplus::ARGB kKey = 0xFFF604FE;        // RGB(246, 4, 254)
constexpr Gdiplus::ARGB kBody = 0xFF1E5AA0;       // RGB(30, 90, 160)
constexpr Gdiplus::ARGB kGreenLogo = 0xFF00B000;  // the controller side's
constexpr Gdiplus::ARGB kBlueLogo = 0xFF0040E0;   // the USB-host side's
constexpr Gdiplus::ARGB kUsb3Logo = 0xFFE08000;  // the link-speed logo at USB 3 speed
constexpr Gdiplus::ARGB kUsb2Logo = 0xFF8000E0;  // and slower
constexpr POINT kLogoAt{260, 10};
constexpr POINT kSpeedLogoAt{230, 10};
constexpr int kLogoSize = 20;
// The file list and the path bar below the body's middle, right of the colour key.
constexpr const char* kBrowsingBelowTheMiddle =
    "FILE_LIST_CTRL_SX=65\r\nFILE_LIST_CTRL_SY=110\r\nFILE_LIST_CTRL_SW=230\r\nFILE_LIST_CTRL_SH=85\r\n"
    "PATH_CTRL_SX=65\r\nPATH_CTRL_SY=80\r\nPATH_CTRL_SW=230\r\nPATH_CTRL_SH=16\r\n";

bool WriteFileText(const std::u16string& path, const std::string& text);
// A skin whose main window is kSkinWidth x kSkinHeight, whatever brand the link names: its
// background's left columns in the colour key, the rest one colour, and a side logo of one colour
// per side, and a link-speed logo of one colour per speed, and the secondary dialogs' bodies;
// `browsingPlaces` places the file list and the path bar.
bool WriteSkin(const std::string& browsingPlaces = kBrowsingBelowTheMiddle);
bool IsCentred(HWND window, int width = kSkinWidth, int height = kSkinHeight);
std::string PlaceOf(HWND window);
std::string TextOf(HWND window, UINT id);
// A pixel's colour as six hexadecimal digits.
std::string Hex(uint32_t pixel);
// The colour at the middle of the link-speed logo of `window` once it shows one of its two
// pictures; the colour last seen when it never did.
std::string SpeedLogoColour(HWND window);
// The lines of the program's debug output that contain `text`.
size_t TimesSaid(const StartedProgram& program, const std::string& text);
// Link-up `linkUps` has been handled once its peer-speed answer, which hides the window, has come:
// a show after that stays.
bool LinkUpHandled(const StartedProgram& program, size_t linkUps = 1);
// Installs the program with the skin and starts it; its window, or null with the failure said.
HWND StartWithSkin(ScenarioContext& context, std::unique_ptr<StartedProgram>* program,
                   const std::string& browsingPlaces = kBrowsingBelowTheMiddle);
// A second instance's "Close" ends the program.
bool EndWithClose(StartedProgram& program);

// The program's copy-progress dialog while one is up; null otherwise.
HWND CopyProgressDialogOf(DWORD processId);

// The program's TCP port, which is fixed.
constexpr unsigned kTcpPort = 2345;
// Whether some socket of this machine listens on TCP port `port` (the program's listener starts
// on a thread of its own, a moment after its link's Start returned).
bool SomeoneListensOn(unsigned port);
// The program's "tdft.dat" for a link over TCP: the listener (SERVER=1) or the side that connects
// to 127.0.0.1; whether it was written.
bool WriteTcpSettings(bool listens);

}  // namespace tdftui_link_test
