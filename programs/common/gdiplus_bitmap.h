// Small owners of a GDI+ bitmap: CGdiPlusBitmap loads a picture file, CGdiPlusBitmapResource a
// picture resource of a module (through a copy of its bytes that lives as long as the bitmap).
// GDI+ must be running while either holds a bitmap.
#pragma once

#include <windows.h>
#include <gdiplus.h>

class CGdiPlusBitmap {
 public:
  CGdiPlusBitmap() = default;
  virtual ~CGdiPlusBitmap();
  CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
  CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

  // Empties, then makes the bitmap from the file. The object is kept even when the file could
  // not be read (it then draws nothing); TRUE only when GDI+ reported Ok.
  BOOL Load(LPCWSTR path);
  virtual void Empty();

  operator Gdiplus::Bitmap*() const { return m_pBitmap; }  // NOLINT: used where a bitmap is wanted

  Gdiplus::Bitmap* m_pBitmap = nullptr;
};

class CGdiPlusBitmapResource : public CGdiPlusBitmap {
 public:
  CGdiPlusBitmapResource() = default;
  ~CGdiPlusBitmapResource() override;

  using CGdiPlusBitmap::Load;
  // The resource `name` of `type` in `module`. FALSE, and empty, when it is missing, empty or
  // not a picture GDI+ reads.
  BOOL Load(LPCWSTR name, LPCWSTR type, HMODULE module);
  void Empty() override;

  HGLOBAL m_hBuffer = nullptr;

 private:
  BOOL CopyResourceBytes(LPCWSTR name, LPCWSTR type, HMODULE module);
  BOOL MakeBitmapFromBuffer();
  void FreeBuffer();
};
