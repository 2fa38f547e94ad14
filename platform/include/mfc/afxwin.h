// The class library for windowed programs: windows, message maps, dialogs, device contexts and
// GDI objects, the application and its threads.
#pragma once

#include "afx.h"
#include "atltypes.h"
#include "../../mfc/cmd_target.h"
#include "../../mfc/data_exchange.h"
#include "../../mfc/dc.h"
#include "../../mfc/dialog.h"
#include "../../mfc/gdi_objects.h"
#include "../../mfc/menu.h"
#include "../../mfc/message_map_entries.h"
#include "../../mfc/standard_controls.h"
#include "../../mfc/win_app.h"
#include "../../mfc/wnd.h"
