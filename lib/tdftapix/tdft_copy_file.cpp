#include "tdft_copy_file.h"

#include <new>

#include <windows.h>

#include "tdft_long_path.h"

namespace {

constexpr ULONG kLargestBufferedFile = 0x3FFFFF;
constexpr DWORD kReplaceBlockers = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Temporary names tried beside a file being replaced before the copy gives up.
constexpr int kTemporaryNames = 100;

bool IsExistsError(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

HANDLE CreateForWriting(const std::u16string& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The existing file is open elsewhere when it cannot be opened without sharing.
DWORD CheckReplaceable(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return ERROR_ACCESS_DENIED;
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(probe);
  return ERROR_SUCCESS;
}

std::u16string TemporaryName(const std::u16string& path, int number) {
  std::u16string name = path + u".~tdft";
  if (number >= 10) name += static_cast<WCHAR>(u'0' + number / 10);
  name += static_cast<WCHAR>(u'0' + number % 10);
  return TdftFullPath(name);
}

struct HresultEntry {
  DWORD error;
  HRESULT result;
};

constexpr HresultEntry kHresultTable[] = {
    {ERROR_FILE_NOT_FOUND, STG_E_FILENOTFOUND},   {ERROR_PATH_NOT_FOUND, STG_E_PATHNOTFOUND},
    {ERROR_ACCESS_DENIED, E_ACCESSDENIED},        {ERROR_INVALID_HANDLE, E_HANDLE},
    {ERROR_OUTOFMEMORY, E_OUTOFMEMORY},           {ERROR_SHARING_VIOLATION, STG_E_SHAREVIOLATION},
    {ERROR_NOT_SUPPORTED, E_NOTIMPL},             {ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL},
    {ERROR_INVALID_PARAMETER, E_INVALIDARG},      {ERROR_INVALID_NAME, E_INVALIDARG},
};

}  // namespace

HRESULT TdftCopyHresultFromWin32Error(DWORD error) {
  for (const HresultEntry& entry : kHresultTable)
    if (entry.error == error) return entry.result;
  return E_FAIL;
}

bool TdftLocalSystemTime(const FILETIME& utc, SYSTEMTIME& local) {
  FILETIME localTime{};
  return FileTimeToLocalFileTime(&utc, &localTime) && FileTimeToSystemTime(&localTime, &local);
}

bool TdftUtcFileTime(const SYSTEMTIME& local, FILETIME& utc) {
  FILETIME localTime{};
  return SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, &utc);
}

ULONG TdftChunkSizeFor(ULONGLONG bytes) {
  return bytes > kLargestBufferedFile ? TDFT_CHUNK_SIZE : static_cast<ULONG>(bytes);
}

ULONG TdftChunkCount(ULONGLONG bytes, ULONG chunkSize) {
  if (chunkSize == 0) return 0;
  return static_cast<ULONG>(bytes / chunkSize + (bytes % chunkSize != 0 ? 1 : 0));
}

TdftCopySource::~TdftCopySource() { Close(); }

DWORD TdftCopySource::Open(const WCHAR* path, ULONGLONG limit, TDFT_FILE_INFO& info) {
  Close();
  info = {};
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    info.Attributes = attributes;
    info.ValidFlags |= TDFT_FI_ATTRIBUTES;
  }
  m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return GetLastError();
  FILETIME creation{};
  FILETIME written{};
  if (GetFileTime(m_file, &creation, nullptr, &written)) {
    if (TdftLocalSystemTime(creation, info.CreationTime)) info.ValidFlags |= TDFT_FI_CREATION_TIME;
    if (TdftLocalSystemTime(written, info.LastWriteTime)) info.ValidFlags |= TDFT_FI_WRITE_TIME;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_file, &size)) {
    const DWORD error = GetLastError();
    Close();
    return error;
  }
  const auto fileSize = static_cast<ULONGLONG>(size.QuadPart);
  m_size = limit != 0 && limit < fileSize ? limit : fileSize;
  m_remaining = m_size;
  m_chunkSize = TdftChunkSizeFor(m_size);
  const bool several = m_size > m_chunkSize;
  if (m_size != 0 && !(several && m_ahead.Start(m_file, m_size, m_chunkSize))) {
    m_buffer = new (std::nothrow) BYTE[m_chunkSize];
    if (m_buffer == nullptr) {
      Close();
      return ERROR_OUTOFMEMORY;
    }
  }
  info.Size = m_size;
  info.ValidFlags |= TDFT_FI_SIZE;
  return ERROR_SUCCESS;
}

bool TdftCopySource::Next(const BYTE** data, ULONG* size) {
  if (!IsOpen() || m_remaining == 0) return false;
  const ULONG bytes = m_remaining < m_chunkSize ? static_cast<ULONG>(m_remaining) : m_chunkSize;
  if (!ReadChunk(bytes, data)) return false;
  *size = bytes;
  m_remaining -= bytes;
  return true;
}

bool TdftCopySource::ReadChunk(ULONG bytes, const BYTE** data) {
  if (m_ahead.IsRunning()) {
    ULONG ahead = 0;
    return m_ahead.Next(data, &ahead) && ahead == bytes;
  }
  DWORD read = 0;
  if (!ReadFile(m_file, m_buffer, bytes, &read, nullptr) || read != bytes) return false;
  *data = m_buffer;
  return true;
}

void TdftCopySource::Close() {
  m_ahead.Stop();
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  delete[] m_buffer;
  m_buffer = nullptr;
  m_remaining = 0;
}

TdftCopyTarget::~TdftCopyTarget() { Discard(); }

DWORD TdftCopyTarget::Create(const std::u16string& path, ULONG option) {
  Discard();
  m_path = TdftFullPath(path);
  m_file = CreateForWriting(m_path);
  if (m_file != INVALID_HANDLE_VALUE) {
    m_written = m_path;
    return ERROR_SUCCESS;
  }
  const DWORD error = GetLastError();
  if (!IsExistsError(error)) return error;
  if ((option & TDFT_COPY_OVERWRITE) == 0) return ERROR_FILE_EXISTS;
  const DWORD replaceable = CheckReplaceable(m_path);
  return replaceable != ERROR_SUCCESS ? replaceable : CreateBeside();
}

DWORD TdftCopyTarget::CreateBeside() {
  for (int number = 0; number < kTemporaryNames; ++number) {
    const std::u16string temporary = TemporaryName(m_path, number);
    m_file = CreateForWriting(temporary);
    if (m_file != INVALID_HANDLE_VALUE) {
      m_written = temporary;
      return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (!IsExistsError(error)) return error;
  }
  return ERROR_FILE_EXISTS;
}

DWORD TdftCopyTarget::Write(const void* data, ULONG size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  DWORD written = 0;
  if (WriteFile(m_file, data, size, &written, nullptr) && written == size) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_DISK_FULL;
}

DWORD TdftCopyTarget::Commit(const TDFT_FILE_INFO& info) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  FILETIME creation{};
  FILETIME written{};
  const bool hasCreation = (info.ValidFlags & TDFT_FI_CREATION_TIME) != 0 && TdftUtcFileTime(info.CreationTime, creation);
  const bool hasWrite = (info.ValidFlags & TDFT_FI_WRITE_TIME) != 0 && TdftUtcFileTime(info.LastWriteTime, written);
  if (hasCreation || hasWrite)
    SetFileTime(m_file, hasCreation ? &creation : nullptr, nullptr, hasWrite ? &written : nullptr);
  CloseFile();
  if (m_written != m_path) {
    const DWORD error = ReplaceOriginal();
    if (error != ERROR_SUCCESS) {
      Discard();
      return error;
    }
  }
  m_written.clear();
  if ((info.ValidFlags & TDFT_FI_ATTRIBUTES) != 0) SetFileAttributesW(m_path.c_str(), info.Attributes);
  return ERROR_SUCCESS;
}

// A read-only, hidden or system original is cleared for the move and given its attributes back
// when the move fails.
DWORD TdftCopyTarget::ReplaceOriginal() {
  const DWORD old = GetFileAttributesW(m_path.c_str());
  const bool cleared = old != INVALID_FILE_ATTRIBUTES && (old & kReplaceBlockers) != 0 &&
                       SetFileAttributesW(m_path.c_str(), old & ~kReplaceBlockers);
  if (MoveFileExW(m_written.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (cleared) SetFileAttributesW(m_path.c_str(), old);
  return error;
}

void TdftCopyTarget::Discard() {
  CloseFile();
  if (!m_written.empty()) DeleteFileW(m_written.c_str());
  m_written.clear();
}

void TdftCopyTarget::CloseFile() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}
