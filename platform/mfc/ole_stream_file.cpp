#include "ole_stream_file.h"

#include "../base/winerror.h"
#include "../win32/ole32/hglobal_stream.h"

IMPLEMENT_DYNAMIC(COleStreamFile, CFile)

COleStreamFile::~COleStreamFile() { Abort(); }

void COleStreamFile::Attach(LPSTREAM stream) {
  Abort();
  m_lpStream = stream;
}

LPSTREAM COleStreamFile::Detach() {
  LPSTREAM stream = m_lpStream;
  m_lpStream = nullptr;
  return stream;
}

BOOL COleStreamFile::CreateMemoryStream(CFileException* error) {
  Abort();
  HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, &m_lpStream);
  if (FAILED(result)) {
    m_lpStream = nullptr;
    if (error != nullptr) {
      error->m_cause = CFileException::genericException;
      error->m_lOsError = result;
    }
    return FALSE;
  }
  return TRUE;
}

void COleStreamFile::ThrowStreamError(HRESULT result) {
  AfxThrowFileException(CFileException::genericException, result);
}

UINT COleStreamFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  ULONG read = 0;
  HRESULT result = m_lpStream != nullptr ? m_lpStream->Read(buffer, count, &read) : E_UNEXPECTED;
  if (FAILED(result)) ThrowStreamError(result);
  return read;
}

void COleStreamFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  ULONG written = 0;
  HRESULT result = m_lpStream != nullptr ? m_lpStream->Write(buffer, count, &written) : E_UNEXPECTED;
  if (FAILED(result)) ThrowStreamError(result);
  if (written < count) AfxThrowFileException(CFileException::diskFull, static_cast<LONG>(ERROR_DISK_FULL));
}

ULONGLONG COleStreamFile::MoveTo(LONGLONG offset, DWORD origin) const {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  ULARGE_INTEGER position{};
  HRESULT result = m_lpStream != nullptr ? m_lpStream->Seek(distance, origin, &position) : E_UNEXPECTED;
  if (FAILED(result)) ThrowStreamError(result);
  return position.QuadPart;
}

ULONGLONG COleStreamFile::Seek(LONGLONG offset, UINT from) { return MoveTo(offset, from); }

ULONGLONG COleStreamFile::GetPosition() const { return MoveTo(0, STREAM_SEEK_CUR); }

ULONGLONG COleStreamFile::GetLength() const {
  ULONGLONG position = MoveTo(0, STREAM_SEEK_CUR);
  ULONGLONG length = MoveTo(0, STREAM_SEEK_END);
  MoveTo(static_cast<LONGLONG>(position), STREAM_SEEK_SET);
  return length;
}

void COleStreamFile::SetLength(ULONGLONG length) {
  ULARGE_INTEGER size{};
  size.QuadPart = length;
  HRESULT result = m_lpStream != nullptr ? m_lpStream->SetSize(size) : E_UNEXPECTED;
  if (FAILED(result)) ThrowStreamError(result);
}

void COleStreamFile::Flush() {
  if (m_lpStream == nullptr) return;
  HRESULT result = m_lpStream->Commit(0);
  if (FAILED(result)) ThrowStreamError(result);
}

void COleStreamFile::Close() { Abort(); }

void COleStreamFile::Abort() {
  if (m_lpStream != nullptr) m_lpStream->Release();
  m_lpStream = nullptr;
}
