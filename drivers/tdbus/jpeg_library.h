// libjpeg-turbo's interface beside the platform's Windows types: those already define INT32 as a
// 32-bit int, which the library's own definition (a long) would clash with.
#pragma once

#include <cstddef>
#include <cstdio>

#include <wdm.h>

#define XMD_H
#include <jpeglib.h>
#include <jerror.h>
#undef XMD_H
