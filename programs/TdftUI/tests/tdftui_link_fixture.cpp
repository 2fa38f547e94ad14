#include "programs/TdftUI/tests/tdftui_link_fixture.h"

#include <cstdio>
#include <regex>

#include <commctrl.h>
#include <shlobj.h>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"

namespace tdftui_link_test {

using tdlink::testing::PollUntil;

namespace {

// The copy-progress dialog's bar and texts.
constexpr int kCopyingProgress = 1017;
constexpr int kCopyingFile = 1018;
constexpr int kCopyingElapsed = 1019;

}  // namespace

bool IsCentred(HWND window, int width, int height) {
  RECT place{};
  GetWindowRect(window, &place);
  LONG x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
  return place.left == x && place.top == y && place.right - place.left == width && place.bottom - place.top == height;
}

std::string PlaceOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " + std::to_string(place.right - place.left) +
         "x" + std::to_string(place.bottom - place.top);
}

std::string Hex(uint32_t pixel) {
  char text[16];
  snprintf(text, sizeof text, "%06X", static_cast<unsigned>(pixel & 0xFFFFFF));
  return std::string(text);
}

std::string SpeedLogoColour(HWND window) {
  std::string seen;
  PollUntil(
      [&] {
        RECT place{};
        GetWindowRect(window, &place);
        seen = Hex(platform::machine::CaptureScreen().At(place.left + kSpeedLogoAt.x + kLogoSize / 2,
                                                         place.top + kSpeedLogoAt.y + kLogoSize / 2));
        return seen == Hex(kUsb3Logo) || seen == Hex(kUsb2Logo);
      },
      kDeadline);
  return seen;
}

std::string TextOf(HWND window, UINT id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(window, static_cast<int>(id), text, 64);
  return Utf8(text);
}

std::string Utf8(const std::u16string& text) {
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

std::u16string DesktopFolder() {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE)) return std::u16string();
  return folder;
}

HWND WaitForDialog(DWORD processId, HWND mainWindow) {
  HWND found = nullptr;
  PollUntil(
      [&] {
        struct Search {
          DWORD processId;
          HWND mainWindow;
          HWND found;
        } search{processId, mainWindow, nullptr};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
              auto* search = reinterpret_cast<Search*>(parameter);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              WCHAR kind[32] = {};
              GetClassNameW(window, kind, 32);
              if (owner == search->processId && window != search->mainWindow && IsWindowVisible(window) &&
                  std::u16string(kind) == u"#32770" && GetDlgItem(window, IDOK) != nullptr) {
                search->found = window;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        found = search.found;
        return found != nullptr;
      },
      kDeadline);
  return found;
}

std::string AnswerInfoBox(DWORD processId, HWND mainWindow) {
  constexpr int kInfoMessage = 1042;
  HWND box = WaitForDialog(processId, mainWindow);
  if (box == nullptr) return "no box";
  WCHAR text[2 * MAX_PATH] = {};
  GetDlgItemTextW(box, kInfoMessage, text, 2 * MAX_PATH);
  HWND ok = GetDlgItem(box, IDOK);
  if (ok == nullptr || !PostMessageW(ok, BM_CLICK, 0, 0) ||
      !PollUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, kDeadline))
    return "no box";
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

HWND CopyProgressDialogOf(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->processId || !IsWindowVisible(window) || GetDlgItem(window, kCopyingElapsed) == nullptr)
          return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

namespace {

std::string LongTextOf(HWND window, int id) {
  WCHAR text[3 * MAX_PATH] = {};
  GetDlgItemTextW(window, id, text, 3 * MAX_PATH);
  return Utf8(text);
}

// The control's rectangle on the screen, empty when it does not lie wholly inside `dialog`'s.
RECT InsideDialog(HWND dialog, int id) {
  RECT outer{}, inner{};
  GetWindowRect(dialog, &outer);
  GetWindowRect(GetDlgItem(dialog, id), &inner);
  const bool inside = inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                      inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
  return inside ? inner : RECT{};
}

bool IsEmpty(const RECT& place) { return place.right <= place.left || place.bottom <= place.top; }

// Whether any pixel of `place` differs from `background`: something is drawn there.
bool DrawnOver(const platform::machine::ScreenImage& screen, const RECT& place, uint32_t background) {
  for (LONG y = place.top; y < place.bottom; ++y) {
    for (LONG x = place.left; x < place.right; ++x) {
      if ((screen.At(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) return true;
    }
  }
  return false;
}

// The bar as the screen shows it: the fill at its left differs from the track at its right end,
// and neither is the panel under the bar.
std::string BarSeen(const platform::machine::ScreenImage& screen, const RECT& bar, uint32_t panel) {
  if (IsEmpty(bar)) return "outside the dialog";
  const LONG middle = (bar.top + bar.bottom) / 2;
  const uint32_t filled = screen.At(bar.left + 3, middle) & 0xFFFFFF;
  const uint32_t track = screen.At(bar.right - 3, middle) & 0xFFFFFF;
  if (filled == (panel & 0xFFFFFF) || track == (panel & 0xFFFFFF)) return "not drawn";
  return filled != track ? "filled, then its track" : "one colour " + Hex(filled);
}

}  // namespace

void RecordProgressDialog(ScenarioContext& context, HWND dialog, const std::string& as) {
  HWND bar = GetDlgItem(dialog, kCopyingProgress);
  // The first tick with the session's counts shows 2 or more.
  PollUntil([&] { return SendMessageW(bar, PBM_GETPOS, 0, 0) >= 2; }, kDeadline);
  context.Result(as + " file", LongTextOf(dialog, kCopyingFile));
  const std::string elapsed = LongTextOf(dialog, kCopyingElapsed);
  context.Result(as + " time",
                 std::regex_match(elapsed, std::regex("Elapsed time: [0-9]+\\.[0-9] second")) ? "counting" : elapsed);
  const platform::machine::ScreenImage screen = platform::machine::CaptureScreen();
  tdlink::testing::SaveForViewing(screen, (as + ".png").c_str());
  const uint32_t panel = tdlink::testing::tdftui::kDialogPanel;
  context.Result(as + " bar", BarSeen(screen, InsideDialog(dialog, kCopyingProgress), panel));
  for (const auto& [id, name] : {std::pair<int, const char*>{kCopyingFile, " file text"}, {kCopyingElapsed, " time text"}}) {
    const RECT place = InsideDialog(dialog, id);
    context.Result(as + name, IsEmpty(place) ? "outside the dialog" : DrawnOver(screen, place, panel) ? "drawn" : "blank");
  }
  const RECT cancel = InsideDialog(dialog, IDCANCEL);
  context.Result(as + " Cancel", IsEmpty(cancel) ? "outside the dialog"
                                 : IsWindowVisible(GetDlgItem(dialog, IDCANCEL)) && DrawnOver(screen, cancel, panel)
                                     ? "shown"
                                     : "not shown");
}

}  // namespace tdftui_link_test
