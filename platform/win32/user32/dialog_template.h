// Dialog templates in memory, read into one description whichever layout they have: the standard
// DLGTEMPLATE with DLGITEMTEMPLATE items and the extended layout (version 1, signature 0xFFFF),
// whose header and items carry help ids, a font weight, italics and a character set.
//
// After each header come three "string or ordinal" fields (menu, class, title: 0 for none, 0xFFFF
// and an ordinal, or a null-terminated string); with DS_SETFONT the font follows. Each item starts
// on a DWORD boundary; its class may be an ordinal of a built-in class (0x0080 Button, 0x0081
// Edit, 0x0082 Static, 0x0083 ListBox, 0x0084 ScrollBar, 0x0085 ComboBox) and its creation data
// is a WORD byte count and the bytes, handed to the control's WM_CREATE as a pointer to the count.
#pragma once

#include <string>
#include <vector>

#include "user32_types.h"

#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)

static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);

namespace platform::win32::user32 {

// A "string or ordinal" field.
struct TemplateName {
  bool present = false;
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::u16string text;
};

struct DialogItem {
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT units{};  // left, top, right, bottom in dialog units
  DWORD id = 0;
  std::u16string className;  // an ordinal already named
  TemplateName title;
  const void* creationData = nullptr;  // the WORD count; null when there is no data
};

struct DialogFont {
  bool present = false;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string face;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT units{};
  TemplateName menu;
  TemplateName className;
  std::u16string title;
  DialogFont font;
  std::vector<DialogItem> items;
};

// Reads the template at `memory` (a DWORD-aligned address).
DialogTemplate ReadDialogTemplate(const void* memory);

// The class a template names by ordinal (0x0080..0x0085); empty for any other.
std::u16string BuiltInClassOfOrdinal(WORD ordinal);

}  // namespace platform::win32::user32
