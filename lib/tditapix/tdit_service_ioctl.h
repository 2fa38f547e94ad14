// The input service's and the input filter's I/O controls for the library's proxies, with the
// service's constants in a namespace of their own so that they stand apart from the library's
// client interface.
#pragma once

#include <basetsd.h>
#include <devioctl.h>

#include <cstddef>

namespace tdit_service {
#include "tdit_ioctl.h"
#include "tditfltr_ioctl.h"
}  // namespace tdit_service
