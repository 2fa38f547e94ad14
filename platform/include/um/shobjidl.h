// Shell interfaces: the app-visibility service (Windows 8 on).
#pragma once

#include "objbase.h"
#include "../../win32/ole32/app_visibility.h"
