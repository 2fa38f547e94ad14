// The common controls and image lists.
#pragma once

#include "windows.h"
#include "../../win32/comctl32/common_controls.h"
#include "../../win32/comctl32/control_notifications.h"
#include "../../win32/comctl32/image_list.h"
#include "../../win32/comctl32/list_view.h"
#include "../../win32/comctl32/progress_bar.h"
#include "../../win32/comctl32/status_bar.h"
#include "../../win32/comctl32/tooltip.h"
