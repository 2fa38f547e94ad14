// CFile: a file of the disk through its handle (CreateFileW, ReadFile, WriteFile, ...), and the
// base of the library's other files (COleStreamFile reads and writes a stream the same way).
//
// Open answers FALSE when the file cannot be opened, filling in the CFileException it is given;
// every other member throws a CFileException* on failure (file_exception.h), as the library's
// programs expect: Read of a file at its end answers 0, a Write that writes less than asked is a
// full disk.
//
// Open flags: one access mode (modeRead, modeWrite, modeReadWrite), one sharing mode
// (shareExclusive and shareCompat share nothing, shareDenyWrite lets others read, shareDenyRead
// lets others write, shareDenyNone both), and modeCreate (a new, empty file; with modeNoTruncate
// an existing file is opened as it is). typeBinary and typeText change nothing: files are bytes.
#pragma once

#include "../win32/kernel32/file_api.h"
#include "../win32/kernel32/file_attributes.h"
#include "cstring.h"
#include "exception.h"
#include "object.h"

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)

 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : UINT { begin = FILE_BEGIN, current = FILE_CURRENT, end = FILE_END };
  static const HANDLE hFileNull;

  CFile() = default;
  // Takes over an open handle; it is closed with the object.
  explicit CFile(HANDLE file);
  // Opens the file or throws the CFileException that Open would have filled in.
  CFile(LPCWSTR fileName, UINT openFlags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile() override;

  virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  // The new position from the start.
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  virtual void Close();
  // Closes without throwing, whatever state the file is in.
  virtual void Abort();

  CString GetFilePath() const { return path_; }
  CString GetFileName() const;
  operator HANDLE() const { return m_hFile; }

  HANDLE m_hFile = hFileNull;
  BOOL m_bCloseOnDelete = FALSE;

 protected:
  [[noreturn]] void ThrowLastError() const;

 private:
  CString path_;
};
