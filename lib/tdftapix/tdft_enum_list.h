// TDFT_ENUM_LIST, the reply to a listing request, as the slave builds it; its layout (head,
// entries, volume records) is the shared one of tdft_listing.h.
#pragma once

#include <cstddef>
#include <memory>

#include <windows.h>

#include "tdft_file_info.h"
#include "tdft_listing.h"
#include "tdft_string.h"

constexpr ULONG TDFT_VI_VALID = 0x7F;
// Folder listing entries carry the attributes, the size and both times.
constexpr ULONG TDFT_FI_LISTING = TDFT_FI_ATTRIBUTES | TDFT_FI_SIZE | TDFT_FI_CREATION_TIME | TDFT_FI_WRITE_TIME;
// The most bytes of a list one response carries.
constexpr ULONG TDFT_ENUM_PIECE_SIZE = 0x3FFFE0;

// Pieces a list of `totalBytes` (head included) is sent in.
constexpr ULONGLONG TdftEnumPieceCount(ULONGLONG totalBytes) {
  return (totalBytes + TDFT_ENUM_PIECE_SIZE - 1) / TDFT_ENUM_PIECE_SIZE;
}

// A built list: the head and the entries in one block of `size` bytes.
struct TdftEnumList {
  std::unique_ptr<BYTE[]> data;
  ULONGLONG size = 0;

  TDFT_ENUM_LIST_HEAD* Head() const { return reinterpret_cast<TDFT_ENUM_LIST_HEAD*>(data.get()); }
};

// Where a listing's memory comes from; tests make allocations fail.
class TdftListAllocator {
 public:
  virtual ~TdftListAllocator() = default;
  // Zeroed bytes, or null.
  virtual BYTE* Allocate(size_t bytes);

  static TdftListAllocator& Default();
};
