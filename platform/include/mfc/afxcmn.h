// The class library's common controls: list views, image lists, status bar, progress bar and
// tooltip controls.
#pragma once

#include "afxwin.h"
#include "commctrl.h"
#include "../../mfc/bar_controls.h"
#include "../../mfc/image_list.h"
#include "../../mfc/list_ctrl.h"
