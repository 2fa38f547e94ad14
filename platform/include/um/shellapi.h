// Shell functions: starting programs and opening documents.
#pragma once

#include "../../win32/shell32/shell_execute.h"
