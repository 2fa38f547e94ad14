// Shell lightweight utility functions.
#pragma once

#include "../../win32/shlwapi/shell_registry.h"
#include "../../win32/shlwapi/memory_stream.h"
#include "../../win32/shlwapi/byte_size_text.h"
#include "../../win32/shlwapi/path_functions.h"
