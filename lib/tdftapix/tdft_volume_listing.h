// The listing of this computer's volumes as a TDFT_ENUM_LIST: one TDFT_VOLUME_INFO entry for every
// volume mounted at a drive root ("C:\"), named by that root; a volume mounted only in a folder is
// left out. The list has room for the 26 drive letters.
#pragma once

#include "tdft_enum_list.h"

constexpr ULONG TDFT_VOLUME_LIST_CAPACITY = 26;
constexpr ULONG TDFT_VOLUME_ENTRY_BYTES = sizeof(TDFT_ENUM_ENTRY_HEAD) + 8;

// TDFT_RPCODE_SUCCESS and `list`; OUT_OF_MEMORY; FAIL when the volumes cannot be searched.
BYTE TdftListVolumes(TdftEnumList& list, TdftListAllocator& allocator = TdftListAllocator::Default());
