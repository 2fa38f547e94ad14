// DefWindowProcW's answers to the painting messages:
//   WM_PAINT          BeginPaint, EndPaint: the update region is validated;
//   WM_ERASEBKGND     fills the client area with the class background brush (a brush or
//                     COLOR_x + 1) and answers 1; 0 without a class brush;
//   WM_NCPAINT        0 (the frame is the drawing work's);
//   WM_CTLCOLORxxx    the colours of a control of that kind in the DC of wParam and the brush to
//                     paint it with: edit and list box COLOR_WINDOWTEXT on COLOR_WINDOW, scroll
//                     bar COLOR_SCROLLBAR's brush, the others (button, dialog, static, message
//                     box) COLOR_WINDOWTEXT on COLOR_3DFACE. Controls send these to their
//                     parent; this is the answer of a parent that leaves them;
//   WM_PRINT(hdc, PRF_ flags)  draws the window into a DC of the caller's: nothing unless
//                     visible with PRF_CHECKVISIBLE; WM_ERASEBKGND(hdc) with PRF_ERASEBKGND;
//                     WM_PRINTCLIENT(hdc, flags) with PRF_CLIENT; then, with PRF_CHILDREN, the
//                     visible children bottom first, each WM_PRINT(hdc, flags) with the DC's
//                     origin moved to it (and restored after). With PRF_NONCLIENT the DC's origin
//                     is the window's top-left corner, else its client area's; the frame itself
//                     is the drawing work's. PRF_OWNED is not followed.
//   WM_PRINTCLIENT    0.
#pragma once

#include "paint_types.h"

namespace platform::win32::user32 {

// True with `answer` set when `message` is one of the above.
bool DefaultPaintingMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);

}  // namespace platform::win32::user32
