// IStream and ISequentialStream.
#pragma once

#include "../../base/objidl.h"
