#include "system_colors.h"

#include <array>
#include <mutex>

#include "../gdi32/gdi_objects.h"

namespace platform::win32::user32 {
namespace {

constexpr INT kColorCount = COLOR_MENUBAR + 1;
constexpr INT kUnusedIndex = 25;

constexpr std::array<COLORREF, kColorCount> kColors = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    0,                   // not used
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 120, 215),    // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

bool Known(INT index) { return index >= 0 && index < kColorCount && index != kUnusedIndex; }

}  // namespace

HBRUSH ResolveBrush(HBRUSH brush) {
  auto value = reinterpret_cast<ULONG_PTR>(brush);
  if (value != 0 && value <= static_cast<ULONG_PTR>(kColorCount)) return GetSysColorBrush(static_cast<INT>(value - 1));
  return brush;
}

}  // namespace platform::win32::user32

extern "C" {

DWORD WINAPI GetSysColor(INT index) {
  return platform::win32::user32::Known(index) ? platform::win32::user32::kColors[static_cast<size_t>(index)] : 0;
}

HBRUSH WINAPI GetSysColorBrush(INT index) {
  using namespace platform::win32::user32;
  if (!Known(index)) return nullptr;
  static std::array<HBRUSH, kColorCount> brushes{};
  static std::once_flag made;
  std::call_once(made, [] {
    for (INT i = 0; i < kColorCount; ++i) {
      if (Known(i)) brushes[static_cast<size_t>(i)] = platform::win32::gdi32::NewSolidBrush(kColors[static_cast<size_t>(i)], true);
    }
  });
  return brushes[static_cast<size_t>(index)];
}
}
