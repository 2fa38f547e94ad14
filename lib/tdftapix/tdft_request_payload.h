// The payloads of the requests the master connection sends, byte for byte. Text goes as
// TDFT_STRING: a byte length n = (characters + 1) x 2 rounded up to 8 (0 for an empty string)
// in a 16-bit field, then the UTF-16 text with its terminator, zero-padded to n bytes. Every
// payload starts zeroed. A text whose n would not fit 16 bits (32764 characters or more) is
// refused with E_INVALIDARG.
#pragma once

#include "tdft_api.h"

// The TDFT_STRING byte length of `text` (null counts as empty); E_INVALIDARG when it does not fit.
HRESULT TdftStringLength(const WCHAR* text, USHORT* length);

// One request payload on the heap.
class TdftRequestPayload {
 public:
  TdftRequestPayload() = default;
  TdftRequestPayload(const TdftRequestPayload&) = delete;
  TdftRequestPayload& operator=(const TdftRequestPayload&) = delete;
  ~TdftRequestPayload();

  // TDFT_OP_QUERY_INFO and TDFT_OP_MISCELLANEA: the 64-bit value.
  HRESULT BuildValue(ULONGLONG value);
  // TDFT_OP_ENUM and TDFT_OP_NOTIFICATION: a TDFT_STRING of the folder (8 zero bytes for none).
  HRESULT BuildFolder(const WCHAR* folder);
  // +0 the file record, +296 n, +304 the path.
  HRESULT BuildMakeFolder(const WCHAR* path, const TDFT_FILE_INFO* info);
  // +0 n, +4 the flags, +8 the path.
  HRESULT BuildDelete(const WCHAR* path, ULONG flags);
  // +0 n, +8 m, +16 the source, +16+n the target.
  HRESULT BuildMove(const WCHAR* source, const WCHAR* target);
  // +0 the option, +8 n, +16 m, +24 the source, +24+n the target.
  HRESULT BuildCopy(const WCHAR* source, const WCHAR* target, ULONG option);

  const BYTE* Data() const { return m_data; }
  ULONG Size() const { return m_size; }

 private:
  HRESULT Allocate(ULONG size);
  // The two lengths in the 8-byte fields just before `head`, the two texts from `head`.
  HRESULT BuildPathPair(ULONG head, const WCHAR* source, const WCHAR* target);
  // Writes the TDFT_STRING text of `text` (length n) at `offset`.
  void PutText(ULONG offset, const WCHAR* text, USHORT length);
  void PutU16(ULONG offset, USHORT value);
  void PutU32(ULONG offset, ULONG value);
  void PutU64(ULONG offset, ULONGLONG value);

  BYTE* m_data = nullptr;
  ULONG m_size = 0;
};
