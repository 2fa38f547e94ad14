// The class library's resource tables, for programs without a resource compiler.
#pragma once

#include "../../mfc/resource_table.h"
