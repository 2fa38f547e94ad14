// The input service's and the input filter's I/O controls for the library's proxies. Their
// constants live in a namespace of their own here: the service's event-index names meet the link
// callback's codes of the library's client interface.
#pragma once

#include <basetsd.h>
#include <devioctl.h>

#include <cstddef>

namespace tdit_service {
#include "tdit_ioctl.h"
#include "tditfltr_ioctl.h"
}  // namespace tdit_service
