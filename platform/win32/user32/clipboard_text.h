// The clipboard's text forms made from one another: CF_UNICODETEXT (UTF-16), CF_TEXT (the ANSI
// code page, Windows-1252) and CF_OEMTEXT (the OEM code page of a US-English system, 437), each
// NUL-terminated, and the CF_LOCALE that goes with them. The text read is what comes before the
// first NUL, or the whole block when it has none: a block from another program is never read past
// its end.
#pragma once

#include <vector>

#include "user32_types.h"

namespace platform::win32::user32 {

// `bytes` of `from` as format `to`; empty when `to` is no text form (CF_LOCALE: the locale id).
std::vector<BYTE> ConvertClipboardText(UINT from, const std::vector<BYTE>& bytes, UINT to);

}  // namespace platform::win32::user32
