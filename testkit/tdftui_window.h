// TdftUI.exe on a booted computer as its user meets it: the program installed with a skin whose
// main window has a known size and colours, started, its link-up handled (the peer-speed answer,
// which hides the window, has come), its debug lines read, and its end by a second instance's
// "Close". Tests of the program and the main job share it.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/machine/computer_scenario.h"
#include "platform/win32/gdiplus/gdiplus_flat.h"
#include "testkit/computer_programs.h"

namespace tdlink::testing::tdftui {

constexpr auto kDeadline = std::chrono::seconds(60);
// A deadline, never a pace, in the computer's time: a test computer's clock runs twenty times
// faster.
constexpr DWORD kGenerousMilliseconds = 1200000;
// The show request the link manager posts to the main window (wParam 1).
constexpr UINT kUiShow = WM_USER + 7;
constexpr const char16_t* kMainWindowTitle = u"KVT-TDFT";
constexpr int kSkinWidth = 300;
constexpr int kSkinHeight = 200;
constexpr int kLargeWidth = 360;
constexpr int kLargeHeight = 240;
// The secondary dialogs place their controls at fixed points of bodies this large (Cancel of the
// progress dialog at 344..460 x 200..226, the delete dialog's close box at 592..614).
constexpr int kDialogWidth = 640;
constexpr int kDialogHeight = 240;
constexpr int kDialogBandHeight = 64;              // the dark band under the dialogs' white titles
constexpr Gdiplus::ARGB kDialogPanel = 0xFFE6EBF2;  // below it, under their dark grey texts
constexpr int kKeyedColumns = 60;                 // the skin's left columns are the colour key
constexpr Gdiplus::ARGB kKey = 0xFFF604FE;        // RGB(246, 4, 254)
constexpr Gdiplus::ARGB kBody = 0xFF1E5AA0;       // RGB(30, 90, 160)
constexpr Gdiplus::ARGB kGreenLogo = 0xFF00B000;  // the controller side's
constexpr Gdiplus::ARGB kBlueLogo = 0xFF0040E0;   // the USB-host side's
constexpr Gdiplus::ARGB kUsb3Logo = 0xFFE08000;   // the link-speed logo at USB 3 speed
constexpr Gdiplus::ARGB kUsb2Logo = 0xFF8000E0;   // and slower
constexpr int kLogoSize = 20;
// The file list and the path bar below the body's middle, right of the colour key.
constexpr const char* kBrowsingBelowTheMiddle =
    "FILE_LIST_CTRL_SX=65\r\nFILE_LIST_CTRL_SY=110\r\nFILE_LIST_CTRL_SW=230\r\nFILE_LIST_CTRL_SH=85\r\n"
    "PATH_CTRL_SX=65\r\nPATH_CTRL_SY=80\r\nPATH_CTRL_SW=230\r\nPATH_CTRL_SH=16\r\n";

bool WriteFileText(const std::u16string& path, const std::string& text);
// A skin whose main window is kSkinWidth x kSkinHeight, whatever brand the link names: its
// background's left columns in the colour key, the rest one colour, and a side logo of one colour
// per side, and a link-speed logo of one colour per speed; the secondary dialogs' bodies (a band
// for the title over a light panel, as picture and as the bitmap their texts sit on), their
// labelled buttons and close boxes, and the rectangles of their texts; `browsingPlaces` places
// the file list and the path bar.
bool WriteSkin(const std::string& browsingPlaces = kBrowsingBelowTheMiddle);
// The lines of the program's debug output that contain `text`.
size_t TimesSaid(const StartedProgram& program, const std::string& text);
// Link-up `linkUps` has been handled once its peer-speed answer, which hides the window, has come:
// a show after that stays.
bool LinkUpHandled(const StartedProgram& program, size_t linkUps = 1);
// Installs the program with the skin and starts it; its window, or null with the failure said.
HWND StartWithSkin(platform::machine::ScenarioContext& context, std::unique_ptr<StartedProgram>* program,
                   const std::string& browsingPlaces = kBrowsingBelowTheMiddle);
// A second instance's "Close" ends the program.
bool EndWithClose(StartedProgram& program);

}  // namespace tdlink::testing::tdftui
