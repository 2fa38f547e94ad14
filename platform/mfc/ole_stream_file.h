// COleStreamFile: a CFile whose bytes are an OLE stream (IStream). What the OLE data classes hand
// a program for a stream medium: COleDataSource::OnRenderFileData writes into one, and
// COleDataObject::GetFileData reads through one.
//
// The object holds one reference on its stream and releases it at Close (or destruction). Failures
// throw a CFileException* whose m_lOsError is the stream's HRESULT.
#pragma once

#include "../base/objidl.h"
#include "file.h"

class COleStreamFile : public CFile {
  DECLARE_DYNAMIC(COleStreamFile)

 public:
  // Takes over the caller's reference on `stream` (null: none yet).
  explicit COleStreamFile(LPSTREAM stream = nullptr) : m_lpStream(stream) {}
  ~COleStreamFile() override;

  void Attach(LPSTREAM stream);
  // Hands the stream (and the reference) back to the caller.
  LPSTREAM Detach();
  // The stream, without a new reference.
  IStream* GetStream() const { return m_lpStream; }
  // A new, empty stream in memory; FALSE (with the error filled in) when there is no memory.
  BOOL CreateMemoryStream(CFileException* error = nullptr);

  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override;
  ULONGLONG GetLength() const override;
  void SetLength(ULONGLONG length) override;
  void Flush() override;
  void Close() override;
  void Abort() override;

  LPSTREAM m_lpStream = nullptr;

 private:
  [[noreturn]] static void ThrowStreamError(HRESULT result);
  ULONGLONG MoveTo(LONGLONG offset, DWORD origin) const;
};
