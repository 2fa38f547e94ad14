// Bounded string copies and formatting (StringCch*, StringCb*).
#pragma once

#include "../../base/strsafe_text.h"
