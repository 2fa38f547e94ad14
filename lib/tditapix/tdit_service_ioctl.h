// The input service's I/O controls for the library's proxies. The service's constants live in a
// namespace of their own here: its event-index names meet the link callback's codes of the
// library's client interface.
#pragma once

#include <basetsd.h>
#include <devioctl.h>

#include <cstddef>

namespace tdit_service {
#include "tdit_ioctl.h"
}  // namespace tdit_service
