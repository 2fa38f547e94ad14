// CException, CFileException and COleException: the library's errors are thrown as pointers to heap objects,
// `throw new CFileException(...)`, and whoever catches one deletes it with Delete():
//
//   try { file.Write(data, size); } catch (CFileException* e) { ... e->m_cause ...; e->Delete(); }
//
// A CFileException says what went wrong as a cause (m_cause), the operating system's error
// (m_lOsError, a Win32 error code) and the file's name; a COleException the failing HRESULT.
#pragma once

#include "cstring.h"
#include "object.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)

 public:
  // Frees an exception that was thrown with new (every exception of the library is).
  void Delete() { delete this; }

 protected:
  CException() = default;
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)

 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName != nullptr ? fileName : u"") {}

  // The cause that stands for a Win32 error code.
  static int OsErrorToException(LONG osError);
  [[noreturn]] static void ThrowOsError(LONG osError, LPCWSTR fileName = nullptr);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCWSTR fileName = nullptr);

class COleException : public CException {
  DECLARE_DYNAMIC(COleException)

 public:
  explicit COleException(HRESULT sc) : m_sc(sc) {}
  HRESULT m_sc;
};

[[noreturn]] void AfxThrowOleException(HRESULT sc);
