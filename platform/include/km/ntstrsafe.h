// Bounded string copies and formatting for drivers (RtlStringCch*, RtlStringCb*).
#pragma once

#include "../../base/strsafe_text.h"
