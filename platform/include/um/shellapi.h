// Shell functions: starting programs and opening documents, and the notification-area icons.
#pragma once

#include "../../win32/shell32/shell_execute.h"
#include "../../win32/shell32/file_info.h"
#include "../../win32/shell32/dropped_files.h"
#include "../../win32/shell32/command_line_arguments.h"
#include "../../win32/shell32/system_image_list.h"
#include "../../win32/shell32/notify_icon.h"
