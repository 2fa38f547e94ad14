// OLE: data objects, the OLE clipboard, drag and drop.
#pragma once

#include "objbase.h"
#include "../../win32/ole32/data_object.h"
// OLE data transfer: initialisation, media, the OLE clipboard, drag and drop.
#include "../../win32/ole32/ole_initialize.h"
#include "../../win32/ole32/storage_medium.h"
#include "../../win32/ole32/ole_clipboard.h"
#include "../../win32/ole32/drag_drop.h"
