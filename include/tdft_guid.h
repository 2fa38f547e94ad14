// The file-transfer library's family of interface identifiers.
#pragma once

#include "kq_guid.h"

constexpr unsigned kTdftFamily = 0x03;
