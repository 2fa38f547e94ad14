#include "tdap_local_mode_choice.h"

namespace tdap {
namespace {

bool Same(const TDBUS_DISPLAY_MODE& a, const TDBUS_DISPLAY_MODE& b) {
  return a.Width == b.Width && a.Height == b.Height && a.BitsPerPixel == b.BitsPerPixel && a.Frequency == b.Frequency;
}

}  // namespace

bool ChooseLocalMode(const TDBUS_DISPLAY_MODE* modes, ULONG count, TDBUS_DISPLAY_MODE* mode) {
  if (modes == nullptr || mode == nullptr) return false;
  for (ULONG i = 0; i < count; ++i) {
    if (Same(modes[i], *mode)) return true;
  }
  const TDBUS_DISPLAY_MODE* chosen = nullptr;
  for (ULONG i = 0; i < count; ++i) {
    const TDBUS_DISPLAY_MODE& entry = modes[i];
    if (entry.BitsPerPixel != mode->BitsPerPixel) continue;
    if (entry.Width == mode->Width && entry.Height == mode->Height) {
      chosen = &entry;
      break;
    }
    if (entry.Width < mode->Width || entry.Height < mode->Height) continue;
    if (chosen == nullptr || (entry.Width <= chosen->Width && entry.Height <= chosen->Height)) chosen = &entry;
  }
  if (chosen == nullptr) return false;
  *mode = *chosen;
  return true;
}

}  // namespace tdap
