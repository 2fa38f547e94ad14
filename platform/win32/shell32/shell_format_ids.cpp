#include "shell_format_ids.h"

#include "../user32/clipboard.h"
#include "shell_data_formats.h"

namespace platform::win32::shell32 {

CLIPFORMAT FileDescriptorFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW)); }
CLIPFORMAT FileContentsFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS)); }
CLIPFORMAT PreferredDropEffectFormat() {
  return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT));
}

}  // namespace platform::win32::shell32
