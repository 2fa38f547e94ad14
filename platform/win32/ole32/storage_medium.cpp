#include "storage_medium.h"

#include <cstring>

#include "../../base/winerror.h"
#include "../gdi32/gdi_objects.h"
#include "../kernel32/file_api.h"
#include "task_memory.h"

extern "C" void WINAPI ReleaseStgMedium(LPSTGMEDIUM pmedium) {
  if (pmedium == nullptr) return;
  bool ownerFrees = pmedium->pUnkForRelease != nullptr;
  switch (pmedium->tymed) {
    case TYMED_HGLOBAL:
      if (!ownerFrees && pmedium->hGlobal != nullptr) GlobalFree(pmedium->hGlobal);
      break;
    case TYMED_FILE:
      if (pmedium->lpszFileName != nullptr) {
        if (!ownerFrees) DeleteFileW(pmedium->lpszFileName);
        CoTaskMemFree(pmedium->lpszFileName);
      }
      break;
    case TYMED_ISTREAM:
      if (pmedium->pstm != nullptr) pmedium->pstm->Release();
      break;
    case TYMED_ISTORAGE:
      if (pmedium->pstg != nullptr) reinterpret_cast<IUnknown*>(pmedium->pstg)->Release();
      break;
    case TYMED_GDI:
      if (!ownerFrees && pmedium->hBitmap != nullptr) DeleteObject(static_cast<HGDIOBJ>(pmedium->hBitmap));
      break;
    default:
      break;
  }
  if (ownerFrees) pmedium->pUnkForRelease->Release();
  *pmedium = STGMEDIUM{};
}

namespace platform::win32::ole32 {

HGLOBAL BlockOfBytes(const void* bytes, SIZE_T size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  if (size != 0) {
    void* to = GlobalLock(block);
    std::memcpy(to, bytes, size);
    GlobalUnlock(block);
  }
  return block;
}

std::vector<BYTE> BytesOfBlock(HGLOBAL block) {
  std::vector<BYTE> bytes(GlobalSize(block));
  if (bytes.empty()) return bytes;
  const void* from = GlobalLock(block);
  if (from == nullptr) return {};
  std::memcpy(bytes.data(), from, bytes.size());
  GlobalUnlock(block);
  return bytes;
}

std::vector<BYTE> BytesOfStream(IStream* stream) {
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> bytes;
  BYTE piece[16384];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(piece, sizeof(piece), &read)) && read != 0) bytes.insert(bytes.end(), piece, piece + read);
  return bytes;
}

HRESULT CopyMedium(const STGMEDIUM& source, STGMEDIUM* copy) {
  *copy = STGMEDIUM{};
  switch (source.tymed) {
    case TYMED_HGLOBAL: {
      SIZE_T size = GlobalSize(source.hGlobal);
      void* bytes = GlobalLock(source.hGlobal);
      HGLOBAL block = BlockOfBytes(bytes, size);
      GlobalUnlock(source.hGlobal);
      if (block == nullptr) return E_OUTOFMEMORY;
      copy->tymed = TYMED_HGLOBAL;
      copy->hGlobal = block;
      return S_OK;
    }
    case TYMED_ISTREAM:
      source.pstm->AddRef();
      copy->tymed = TYMED_ISTREAM;
      copy->pstm = source.pstm;
      return S_OK;
    default:
      return DV_E_TYMED;
  }
}

}  // namespace platform::win32::ole32
