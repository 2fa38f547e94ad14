// The wider kernel interface some drivers include in place of wdm.h.
#pragma once

#include "wdm.h"
