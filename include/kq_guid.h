// Interface identifiers of the libraries: one family per library, {617069NN-NNNN-7665-6C6B-
// 61726F6E646F} with the family in the last byte of the first group, compared over all 16 bytes.
#pragma once

#include <guiddef.h>

#define KQ_DEFINE_IID(name, family, number)                                                       \
  DEFINE_GUID(name, (0x61706900u | (family)), (number), 0x7665, 0x6C, 0x6B, 0x61, 0x72, 0x6F, 0x6E, \
              0x64, 0x6F)

// The object framework's own family.
constexpr unsigned kKqFrameworkFamily = 0x00;
