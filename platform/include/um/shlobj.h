// Shell objects: item identifier lists, special folders and change notifications.
#pragma once

#include "shellapi.h"
#include "../../win32/kernel32/system_information.h"
#include "../../win32/shell32/item_id_list.h"
#include "../../win32/shell32/change_notify.h"
#include "../../win32/shell32/known_folders.h"
// The shell's data-transfer formats (file descriptors and contents).
#include "../../win32/shell32/shell_data_formats.h"
