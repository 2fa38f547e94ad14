#include "system_parameters.h"

#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "desktop_parameter_calls.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

// Windows 10's frame sizes at 96 DPI, as NONCLIENTMETRICSW gives them.
constexpr INT kBorderWidth = 1;
constexpr INT kScrollSize = 17;
constexpr INT kCaptionButtonWidth = 36;
constexpr INT kCaptionButtonHeight = 22;
constexpr INT kSmallCaptionSize = 22;
constexpr INT kMenuButtonSize = 19;
constexpr INT kPaddedBorder = 4;

// Segoe UI at 9 points: 12 pixels of character height at 96 DPI.
LOGFONTW UiFont() {
  LOGFONTW font{};
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  CopyText(font.lfFaceName, LF_FACESIZE, u"Segoe UI");
  return font;
}

bool ReadParameters(USER_DESKTOP_PARAMETERS* parameters) {
  return NtUserDesktopParameters(nullptr, parameters) == ERROR_SUCCESS;
}

template <typename T>
BOOL Store(PVOID pvParam, T value) {
  if (pvParam == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::memcpy(pvParam, &value, sizeof(T));
  return TRUE;
}

BOOL FillNonClientMetrics(PVOID pvParam) {
  auto* metrics = static_cast<NONCLIENTMETRICSW*>(pvParam);
  if (metrics == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  UINT size = metrics->cbSize;
  // The layout before iPaddedBorderWidth is accepted as well.
  if (size != sizeof(NONCLIENTMETRICSW) && size != offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth))
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  NONCLIENTMETRICSW m{};
  m.cbSize = size;
  m.iBorderWidth = kBorderWidth;
  m.iScrollWidth = kScrollSize;
  m.iScrollHeight = kScrollSize;
  m.iCaptionWidth = kCaptionButtonWidth;
  m.iCaptionHeight = kCaptionButtonHeight;
  m.lfCaptionFont = UiFont();
  m.iSmCaptionWidth = kSmallCaptionSize;
  m.iSmCaptionHeight = kSmallCaptionSize;
  m.lfSmCaptionFont = UiFont();
  m.iMenuWidth = kMenuButtonSize;
  m.iMenuHeight = kMenuButtonSize;
  m.lfMenuFont = UiFont();
  m.lfStatusFont = UiFont();
  m.lfMessageFont = UiFont();
  m.iPaddedBorderWidth = kPaddedBorder;
  std::memcpy(metrics, &m, size);
  return TRUE;
}

BOOL FillHighContrast(PVOID pvParam, bool on) {
  // The scheme's name lives in user32, as Windows hands out a pointer to its own copy.
  static WCHAR scheme[] = u"";
  auto* contrast = static_cast<HIGHCONTRASTW*>(pvParam);
  if (contrast == nullptr || contrast->cbSize != sizeof(HIGHCONTRASTW)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  contrast->dwFlags = HCF_AVAILABLE | (on ? HCF_HIGHCONTRASTON : 0);
  contrast->lpszDefaultScheme = scheme;
  return TRUE;
}

BOOL Read(UINT action, UINT uiParam, PVOID pvParam) {
  USER_DESKTOP_PARAMETERS p{};
  if (!ReadParameters(&p)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  switch (action) {
    case SPI_GETWORKAREA:
      return Store(pvParam, p.workArea);
    case SPI_GETSCREENSAVEACTIVE:
      return Store<BOOL>(pvParam, p.screenSaverActive != 0);
    case SPI_GETSCREENSAVERRUNNING:
      return Store<BOOL>(pvParam, p.screenSaverRunning != 0);
    case SPI_GETSCREENSAVETIMEOUT:
      return Store<INT>(pvParam, static_cast<INT>(p.screenSaverTimeoutSeconds));
    case SPI_GETFLATMENU:
      return Store<BOOL>(pvParam, p.flatMenu != 0);
    case SPI_GETDRAGFULLWINDOWS:
      return Store<BOOL>(pvParam, p.dragFullWindows != 0);
    case SPI_GETMENUDROPALIGNMENT:
      return Store<BOOL>(pvParam, FALSE);
    case SPI_GETWHEELSCROLLLINES:
      return Store<UINT>(pvParam, p.wheelScrollLines);
    case SPI_GETWHEELSCROLLCHARS:
      return Store<UINT>(pvParam, p.wheelScrollChars);
    case SPI_GETMOUSEHOVERTIME:
      return Store<UINT>(pvParam, p.mouseHoverTimeMs);
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT:
      return Store<UINT>(pvParam, p.mouseHoverSize);
    case SPI_GETMENUSHOWDELAY:
      return Store<DWORD>(pvParam, p.menuShowDelayMs);
    case SPI_GETKEYBOARDDELAY:
      return Store<INT>(pvParam, 1);
    case SPI_GETNONCLIENTMETRICS:
      return FillNonClientMetrics(pvParam);
    case SPI_GETICONTITLELOGFONT:
      if (uiParam != sizeof(LOGFONTW)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
      return Store(pvParam, UiFont());
    case SPI_GETHIGHCONTRAST:
      return FillHighContrast(pvParam, p.highContrast != 0);
    default:
      return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
}

// The change an SPI_SET action asks for; false for an action that sets nothing known.
bool ChangeOf(UINT action, UINT uiParam, PVOID pvParam, USER_DESKTOP_CHANGE* change) {
  change->action = action;
  change->value = uiParam;
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE:
    case SPI_SETSCREENSAVETIMEOUT:
    case SPI_SETSCREENSAVERRUNNING:
    case SPI_SETWHEELSCROLLLINES:
    case SPI_SETMOUSEHOVERTIME:
      return true;
    case SPI_SETFLATMENU:
      change->value = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(pvParam) != 0);
      return true;
    case SPI_SETWORKAREA:
      if (pvParam == nullptr) return false;
      std::memcpy(&change->rect, pvParam, sizeof(RECT));
      return true;
    default:
      return false;
  }
}

BOOL Change(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  USER_DESKTOP_CHANGE change{};
  if (!ChangeOf(action, uiParam, pvParam, &change)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  USER_DESKTOP_PARAMETERS before{};
  if (!ReadParameters(&before)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  USER_DESKTOP_PARAMETERS after{};
  DWORD error = static_cast<DWORD>(NtUserDesktopParameters(&change, &after));
  if (error != ERROR_SUCCESS) return FailWith(error, FALSE);
  if (action == SPI_SETSCREENSAVERRUNNING && pvParam != nullptr) Store<BOOL>(pvParam, before.screenSaverRunning != 0);
  if ((winIni & SPIF_SENDCHANGE) != 0) PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, action, 0);
  return TRUE;
}

bool IsChange(UINT action) {
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE:
    case SPI_SETSCREENSAVETIMEOUT:
    case SPI_SETSCREENSAVERRUNNING:
    case SPI_SETWHEELSCROLLLINES:
    case SPI_SETMOUSEHOVERTIME:
    case SPI_SETFLATMENU:
    case SPI_SETWORKAREA:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ApplyMonitorPower(LPARAM state) {
  USER_DESKTOP_CHANGE change{};
  change.action = USER_DESKTOP_MONITOR_POWER;
  change.value = static_cast<UINT>(static_cast<LONG>(state));
  USER_DESKTOP_PARAMETERS after{};
  NtUserDesktopParameters(&change, &after);
}

}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" BOOL WINAPI SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  if (IsChange(action)) return Change(action, uiParam, pvParam, winIni);
  return Read(action, uiParam, pvParam);
}
