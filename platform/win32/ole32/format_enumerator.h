// IEnumFORMATETC over a fixed list of formats: what a data object's EnumFormatEtc hands out.
#pragma once

#include <vector>

#include "data_object.h"

namespace platform::win32::ole32 {

// A new enumerator (one reference) over a copy of `formats`; their target devices are not kept
// (every format here is for the screen, ptd null). E_OUTOFMEMORY when it cannot be made.
HRESULT CreateFormatEnumerator(const std::vector<FORMATETC>& formats, IEnumFORMATETC** enumerator);

}  // namespace platform::win32::ole32
