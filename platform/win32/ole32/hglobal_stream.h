// Streams over global memory blocks: CreateStreamOnHGlobal gives an IStream whose bytes live in
// an HGLOBAL (a moveable block, grown as the stream is written), and GetHGlobalFromStream hands
// that block back. Data objects use them to pass a stream medium whose bytes can also be read as
// a block.
//
// The stream's size starts as the block's size (GlobalSize) and the block grows with it; it never
// shrinks below what was written. Clones share the block and the size, each with its own
// position. With fDeleteOnRelease the block is freed when the last stream on it is released;
// without it the caller keeps it and frees it after the streams are gone.
#pragma once

#include "../../base/objidl.h"
#include "../../base/windows_types.h"
#include "../kernel32/global_memory.h"

extern "C" {
// hGlobal null: a new moveable, empty block. E_INVALIDARG without ppstm; E_OUTOFMEMORY when no
// block can be had.
HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream CreateStreamOnHGlobal made; E_INVALIDARG for any other stream.
HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);
}
