// The platform's own controls beside the Windows interface of locale_formatting.h: what the
// machine layer and tests call, and no Windows program sees.
#pragma once

#include <string_view>

#include "locale_formatting.h"

namespace platform::win32 {

// The user's own choice for one value of the locale (the regional settings of the computer's
// user, such as a 24-hour time picture "HH:mm:ss"): GetLocaleInfoW answers it for `type`, and the
// date, time and number functions use it, unless the caller passes LOCALE_NOUSEROVERRIDE. An empty
// text takes the choice back. Process-wide.
void SetUserLocaleValue(LCTYPE type, std::u16string_view text);

}  // namespace platform::win32
