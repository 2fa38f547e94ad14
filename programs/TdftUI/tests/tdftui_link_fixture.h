// What the two-computer tests of TdftUI.exe share: the program started with its known skin and its
// link-up handled (testkit/tdftui_window.h), its window's place, texts and logo colours.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine/computer_scenario.h"
#include "platform/win32/gdiplus/tests/gdiplus_test_images.h"
#include "testkit/computer_programs.h"
#include "testkit/list_view_reader.h"
#include "testkit/tdftui_window.h"

namespace tdftui_link_test {

using platform::machine::ScenarioContext;
using tdlink::testing::StartedProgram;

constexpr UINT kPeerName = 1037;
constexpr UINT kRemoteTitle = 1054;
constexpr UINT kSwitchButton = 1055;
constexpr UINT kCloseButton = 1043;
constexpr char kBothShown = 's';
constexpr POINT kLogoAt{260, 10};
constexpr POINT kSpeedLogoAt{230, 10};
// The window's list of the peer's files, and the path bar over it.
constexpr UINT kFileList = 1007;
constexpr UINT kPathBar = 1009;
// Steps the two computers of a scenario tell each other: the test folders are made; the side
// that was acted on has ended.
constexpr char kFixtureMade = 'f';
constexpr char kDone = 'e';
constexpr char kPeerEnded = 'e';
// The program's start, skin, link-up and end, shared with the main job.
using tdlink::testing::tdftui::EndWithClose;
using tdlink::testing::tdftui::kBlueLogo;
using tdlink::testing::tdftui::kBody;
using tdlink::testing::tdftui::kBrowsingBelowTheMiddle;
using tdlink::testing::tdftui::kDeadline;
using tdlink::testing::tdftui::kDialogHeight;
using tdlink::testing::tdftui::kDialogWidth;
using tdlink::testing::tdftui::kGenerousMilliseconds;
using tdlink::testing::tdftui::kGreenLogo;
using tdlink::testing::tdftui::kKey;
using tdlink::testing::tdftui::kKeyedColumns;
using tdlink::testing::tdftui::kLargeHeight;
using tdlink::testing::tdftui::kLargeWidth;
using tdlink::testing::tdftui::kLogoSize;
using tdlink::testing::tdftui::kSkinHeight;
using tdlink::testing::tdftui::kSkinWidth;
using tdlink::testing::tdftui::kUiShow;
using tdlink::testing::tdftui::kUsb2Logo;
using tdlink::testing::tdftui::kUsb3Logo;
using tdlink::testing::tdftui::LinkUpHandled;
using tdlink::testing::tdftui::StartWithSkin;
using tdlink::testing::tdftui::TimesSaid;
using tdlink::testing::tdftui::WriteFileText;
using tdlink::testing::tdftui::WriteSkin;

bool IsCentred(HWND window, int width = kSkinWidth, int height = kSkinHeight);
std::string PlaceOf(HWND window);
std::string TextOf(HWND window, UINT id);
std::string Utf8(const std::u16string& text);
// A pixel's colour as six hexadecimal digits.
std::string Hex(uint32_t pixel);
// The colour at the middle of the link-speed logo of `window` once it shows one of its two
// pictures; the colour last seen when it never did.
std::string SpeedLogoColour(HWND window);
// The user's desktop folder on the computer the caller runs on; empty when it has none.
std::u16string DesktopFolder();
// A visible dialog of the program's with an OK button, other than its main window, once one is
// up; null when none came.
HWND WaitForDialog(DWORD processId, HWND mainWindow);
// Presses OK on the program's next information box and waits until it has gone; its message, or
// "no box" when none came or it stayed.
std::string AnswerInfoBox(DWORD processId, HWND mainWindow);

// The program's copy-progress dialog while one is up (with `hiddenToo`, while its window exists:
// a copy job ends its dialog's thread before it lets another job start); null otherwise.
HWND CopyProgressDialogOf(DWORD processId, bool hiddenToo = false);

// Bytes that differ from chunk to chunk, so that a chunk out of place shows.
std::string ChunkVaryingBytes(size_t size, char seed);
// The bytes of the file at `path`; "<none>" when it cannot be opened.
std::string ReadWholeFile(const std::u16string& path);
// The window's list of the peer's files once its names are `names` (each followed by ';'); what
// it last showed when that never came by the deadline.
std::optional<tdlink::testing::ListViewContents> NamesSeenByDeadline(HWND window, const std::string& names);

}  // namespace tdftui_link_test
