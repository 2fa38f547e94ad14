// The listing of one local folder as a TDFT_ENUM_LIST: every entry but the folder itself (".") and
// its parent (".."), in the order the search finds them, with its attributes (without
// FILE_ATTRIBUTE_DEVICE), size and creation and last-write times as local SYSTEMTIMEs. A name that
// merely begins with a dot (".config") is an entry like any other: leaving it out would make a
// folder copied from here arrive without it. The piece count is left for the sender to write.
#pragma once

#include <string_view>

#include "tdft_enum_list.h"

// "." or "..", the two names a folder search reports that are not entries of the folder.
bool TdftIsFolderOrParentName(const WCHAR* name);

// TDFT_RPCODE_SUCCESS and `list`; the mapped error of a search that cannot start; OUT_OF_MEMORY
// when any allocation fails, since a list missing entries would look complete to the peer.
BYTE TdftListFolder(std::u16string_view folder, TdftEnumList& list,
                    TdftListAllocator& allocator = TdftListAllocator::Default());
