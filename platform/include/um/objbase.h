// COM: apartments, class objects, task memory.
#pragma once

#include "windows.h"
#include "../../win32/ole32/task_memory.h"
// COM apartments, activation of in-process servers, interfaces handed between threads, GUID text.
#include "../../win32/ole32/apartments.h"
#include "../../win32/ole32/com_activation.h"
#include "../../win32/ole32/guid_strings.h"
#include "../../win32/ole32/interface_marshaling.h"
// Streams on global memory.
#include "../../win32/ole32/hglobal_stream.h"
