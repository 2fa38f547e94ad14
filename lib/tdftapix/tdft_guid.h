// The file-transfer library's family of interface identifiers.
#pragma once

#include "framework/kq_guid.h"

constexpr unsigned kTdftFamily = 0x03;
