// Windows Sockets 2 TCP/IP additions.
#pragma once

#include "../../win32/ws2_32/winsock.h"
