// A data object used from another program (process_channel.h): the program that has it lends it
// under a key, served on the lending thread; the other program holds a data object whose calls
// go over the channel to it.
//
// What crosses: QueryGetData, GetData and EnumFormatEtc(DATADIR_GET). GetData carries HGLOBAL
// and ISTREAM media as their bytes (a stream's whole content, and where the source's stream
// stood); the receiver gets a block of its own, or a stream over one at that position. Other
// media give DV_E_TYMED; a format index (lindex) goes to the source as asked, so that contents
// rendered late by index ("FileContents") are rendered by the source. GetDataHere and SetData
// answer E_NOTIMPL, advises OLE_E_ADVISENOTSUPPORTED.
#pragma once

#include <cstdint>

#include "data_object.h"
#include "process_channel.h"

namespace platform::win32::ole32 {

// Lends `object` to be served on this thread's channel window; 0 when there is none. The key
// names it to the other program. The loan keeps a reference of its own unless `ownerKeepsIt`
// (the caller then holds one until it has revoked the loan).
uint64_t LendDataObject(IDataObject* object, bool ownerKeepsIt = false);
// Takes back what LendDataObject lent (releasing its reference); an unknown key is ignored.
void RevokeDataObject(uint64_t key);
// Takes back everything lent on `channel`.
void RevokeChannelExports(HWND channel);
// How many objects the program has out on loan now (every loan should come back).
size_t LentDataObjectCount();

// Serves a data object call that arrived on `self` from `caller`.
HRESULT ServeDataObjectCall(const ChannelCall& call, HWND self, HWND caller, ChannelAnswer* answer, bool* answered);

// A data object (one reference) over the object lent as `key` on another program's `channel`.
// With `ownsLoan` its last Release gives the loan back (ReleaseObject); without it the loan
// stays the lender's.
IDataObject* ConnectRemoteDataObject(HWND channel, uint64_t key, bool ownsLoan);

}  // namespace platform::win32::ole32
