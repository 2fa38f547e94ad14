// OLE: data objects, the OLE clipboard, drag and drop.
#pragma once

#include "objbase.h"
#include "../../win32/ole32/data_object.h"
