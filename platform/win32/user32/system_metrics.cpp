#include "system_metrics.h"

#include "input_types.h"

namespace platform::win32::user32 {
namespace {

// The thick frame of a sizeable window: the sizing frame and the padding Windows 10 puts round it.
constexpr INT kSizeFrame = 4;
constexpr INT kPaddedBorder = 4;

}  // namespace

bool FixedSystemMetric(INT index, INT* value) {
  switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      *value = 17;
      return true;
    case SM_CYCAPTION:
    case SM_CYSMCAPTION:
      *value = 23;
      return true;
    case SM_CXBORDER:
    case SM_CYBORDER:
      *value = 1;
      return true;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      *value = 3;
      return true;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
      *value = kSizeFrame;
      return true;
    case SM_CXPADDEDBORDER:
      *value = kPaddedBorder;
      return true;
    case SM_CXEDGE:
    case SM_CYEDGE:
      *value = 2;
      return true;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      *value = 32;
      return true;
    case SM_CXSMICON:
    case SM_CYSMICON:
      *value = 16;
      return true;
    case SM_CYMENU:
      *value = 20;
      return true;
    case SM_CXSIZE:
      *value = 36;
      return true;
    case SM_CYSIZE:
      *value = 22;
      return true;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      *value = 136;
      return true;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      *value = 39;
      return true;
    case SM_CXMINIMIZED:
      *value = 160;
      return true;
    case SM_CYMINIMIZED:
      *value = 28;
      return true;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
      *value = 4;
      return true;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
      *value = 1;
      return true;
    case SM_CMOUSEBUTTONS:
      *value = 3;
      return true;
    case SM_SWAPBUTTON:
      *value = 0;
      return true;
    default:
      return false;
  }
}

INT SystemMetric(INT index, const ScreenLayout& layout, RECT workArea) {
  const INT thickFrame = kSizeFrame + kPaddedBorder;
  const SIZE screen = layout.primary;
  const RECT& v = layout.virtualScreen;
  switch (index) {
    case SM_CXFULLSCREEN:
      return workArea.right - workArea.left;
    case SM_CXSCREEN:
      return screen.cx;
    case SM_CYSCREEN:
      return screen.cy;
    case SM_CXVIRTUALSCREEN:
      return v.right - v.left;
    case SM_CYVIRTUALSCREEN:
      return v.bottom - v.top;
    case SM_CYFULLSCREEN:
      return workArea.bottom - workArea.top - 23;
    case SM_XVIRTUALSCREEN:
      return v.left;
    case SM_YVIRTUALSCREEN:
      return v.top;
    case SM_CMONITORS:
      return layout.monitors;
    case SM_SAMEDISPLAYFORMAT:
      return layout.sameFormat ? 1 : 0;
    case SM_CXMAXIMIZED:
      return screen.cx + 2 * thickFrame;
    case SM_CYMAXIMIZED:
      return screen.cy + 2 * thickFrame;
    case SM_CXMAXTRACK:
      return screen.cx + 2 * thickFrame + 4;
    case SM_CYMAXTRACK:
      return screen.cy + 2 * thickFrame + 4;
    default: {
      INT value = 0;
      return FixedSystemMetric(index, &value) ? value : 0;
    }
  }
}

}  // namespace platform::win32::user32
