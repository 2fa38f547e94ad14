// The system's icons (LoadIconW with no module and an IDI_ number), drawn here at any size as
// simple recognisable pictures with anti-aliased edges and alpha: the application (a window), the
// error (a red disc with a white cross), the question (a blue disc with a question mark), the
// warning (a yellow triangle with an exclamation mark), the information (a blue disc with an
// "i"), the system logo (four coloured panes) and the shield.
#pragma once

#include "icon_image.h"

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_SHIELD MAKEINTRESOURCEW(32518)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

namespace platform::win32::user32 {

// The picture of system icon `id` at `size` x `size`; false for a number that is none.
bool SystemIconImage(WORD id, LONG size, IconImage* image);

}  // namespace platform::win32::user32
