// COM: apartments, class objects, task memory.
#pragma once

#include "windows.h"
#include "../../win32/ole32/task_memory.h"
