#include "system_metrics.h"

#include "input_types.h"

namespace platform::win32::user32 {
namespace {

// The thick frame of a sizeable window: the sizing frame and the padding Windows 10 puts round it.
constexpr INT kSizeFrame = 4;
constexpr INT kPaddedBorder = 4;

}  // namespace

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
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 17;
    case SM_CYCAPTION:
    case SM_CYSMCAPTION:
      return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
      return kSizeFrame;
    case SM_CXPADDEDBORDER:
      return kPaddedBorder;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
      return 20;
    case SM_CXSIZE:
      return 36;
    case SM_CYSIZE:
      return 22;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return 39;
    case SM_CXMINIMIZED:
      return 160;
    case SM_CYMINIMIZED:
      return 28;
    case SM_CXMAXIMIZED:
      return screen.cx + 2 * thickFrame;
    case SM_CYMAXIMIZED:
      return screen.cy + 2 * thickFrame;
    case SM_CXMAXTRACK:
      return screen.cx + 2 * thickFrame + 4;
    case SM_CYMAXTRACK:
      return screen.cy + 2 * thickFrame + 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
      return 1;
    case SM_CMOUSEBUTTONS:
      return 3;
    case SM_SWAPBUTTON:
      return 0;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    default:
      return 0;
  }
}

}  // namespace platform::win32::user32
