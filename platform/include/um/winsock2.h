// Windows Sockets 2.
#pragma once

#include "../../win32/ws2_32/winsock.h"
