// NTSTATUS codes.
#pragma once

#include "../../base/ntstatus.h"
