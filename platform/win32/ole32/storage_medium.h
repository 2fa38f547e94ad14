// Storage media: ReleaseStgMedium frees what a STGMEDIUM holds as its tymed says, and the copies
// that data objects hand out of the media they keep.
#pragma once

#include <vector>

#include "data_object.h"

extern "C" {
// HGLOBAL: GlobalFree; FILE: DeleteFileW and the name freed with CoTaskMemFree; ISTREAM and
// ISTORAGE: Release; GDI: DeleteObject. When pUnkForRelease is set the medium's owner frees it:
// only streams and storages are released (they are counted) and pUnkForRelease is released.
// The medium is left TYMED_NULL, so that a second release does nothing. Null is ignored.
void WINAPI ReleaseStgMedium(LPSTGMEDIUM pmedium);
}

namespace platform::win32::ole32 {

// A medium the receiver owns holding what `source` holds: a new block with the same bytes for
// HGLOBAL, another reference for ISTREAM (the stream keeps its position). Other media give
// DV_E_TYMED, a block that cannot be copied E_OUTOFMEMORY.
HRESULT CopyMedium(const STGMEDIUM& source, STGMEDIUM* copy);
// A new block with `size` bytes of `bytes`; null when none can be had.
HGLOBAL BlockOfBytes(const void* bytes, SIZE_T size);
// The bytes of a block (GlobalSize of them), and of a stream from its start to its end (the stream
// is left at its end).
std::vector<BYTE> BytesOfBlock(HGLOBAL block);
std::vector<BYTE> BytesOfStream(IStream* stream);

}  // namespace platform::win32::ole32
