#include "gdiplus_bitmap.h"

#include <objbase.h>

#include <cstring>

CGdiPlusBitmap::~CGdiPlusBitmap() { CGdiPlusBitmap::Empty(); }

BOOL CGdiPlusBitmap::Load(LPCWSTR path) {
  Empty();
  m_pBitmap = Gdiplus::Bitmap::FromFile(path, FALSE);
  return m_pBitmap->GetLastStatus() == Gdiplus::Ok;
}

void CGdiPlusBitmap::Empty() {
  delete m_pBitmap;
  m_pBitmap = nullptr;
}

CGdiPlusBitmapResource::~CGdiPlusBitmapResource() { CGdiPlusBitmapResource::Empty(); }

void CGdiPlusBitmapResource::Empty() {
  CGdiPlusBitmap::Empty();
  FreeBuffer();
}

void CGdiPlusBitmapResource::FreeBuffer() {
  if (m_hBuffer == nullptr) return;
  GlobalUnlock(m_hBuffer);
  GlobalFree(m_hBuffer);
  m_hBuffer = nullptr;
}

BOOL CGdiPlusBitmapResource::Load(LPCWSTR name, LPCWSTR type, HMODULE module) {
  Empty();
  if (!CopyResourceBytes(name, type, module)) return FALSE;
  if (MakeBitmapFromBuffer()) return TRUE;
  CGdiPlusBitmap::Empty();
  FreeBuffer();
  return FALSE;
}

// The resource's bytes into a new moveable block, left locked in m_hBuffer.
BOOL CGdiPlusBitmapResource::CopyResourceBytes(LPCWSTR name, LPCWSTR type, HMODULE module) {
  HRSRC resource = FindResourceW(module, name, type);
  if (resource == nullptr) return FALSE;
  DWORD size = SizeofResource(module, resource);
  if (size == 0) return FALSE;
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return FALSE;
  m_hBuffer = GlobalAlloc(GMEM_MOVEABLE, size);
  if (m_hBuffer == nullptr) return FALSE;
  void* copy = GlobalLock(m_hBuffer);
  if (copy == nullptr) {
    GlobalFree(m_hBuffer);
    m_hBuffer = nullptr;
    return FALSE;
  }
  std::memcpy(copy, bytes, size);
  return TRUE;
}

BOOL CGdiPlusBitmapResource::MakeBitmapFromBuffer() {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(m_hBuffer, FALSE, &stream)) || stream == nullptr) return FALSE;
  m_pBitmap = Gdiplus::Bitmap::FromStream(stream, FALSE);
  stream->Release();
  return m_pBitmap->GetLastStatus() == Gdiplus::Ok;
}
