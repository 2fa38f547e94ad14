// The class library's OLE start-up: AfxOleInit and the program's message filter.
#pragma once

#include "afxwin.h"
#include "../../mfc/ole_init.h"
