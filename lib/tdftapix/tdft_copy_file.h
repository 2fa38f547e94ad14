// The local file of a copy, on either side of the link: the file being sent, read in chunks, and
// the file being received, written and then given the sender's times and attributes.
//
// Chunks are TDFT_CHUNK_SIZE (4 MiB) long; a file of up to 0x3FFFFF bytes is one chunk of exactly
// its size. Every chunk is read with ReadFile into a buffer of a chunk's size that the source keeps
// while open, so no chunk costs fresh memory: a file of one chunk has one buffer, read when asked;
// a file of several has two, the next chunk read ahead into one while the caller sends the other
// (tdft_chunk_reader.h), so that the disk and the link work at once. The source is opened denying
// writers, but a host program may change it all the same (the host does not keep to share modes):
// a file mapping would then read what is not in the file, so ordinary reads are used, and a file
// that shrinks ends the copy with a failed chunk, never with zeros sent as data.
//
// A received file that replaces an existing one is written beside it under a temporary name and
// moved over it only once complete: a copy that fails or is cancelled leaves the original as it
// was and removes the temporary file. A received file that did not exist is written in place and
// deleted when the copy fails.
#pragma once

#include <string>

#include "tdft_chunk_reader.h"
#include "tdft_file_info.h"

constexpr ULONG TDFT_CHUNK_SIZE = 0x400000;
constexpr ULONG TDFT_COPY_OVERWRITE = 0x1;
constexpr ULONG TDFT_COPY_FORCE = 0x2;

// A file time (UTC) as the SYSTEMTIME of this computer's local time, and back; false when the
// time does not convert.
bool TdftLocalSystemTime(const FILETIME& utc, SYSTEMTIME& local);
bool TdftUtcFileTime(const SYSTEMTIME& local, FILETIME& utc);

// What a program is told of a local file that a copy could not open or create: STG_E_FILENOTFOUND,
// STG_E_PATHNOTFOUND, E_ACCESSDENIED, E_HANDLE, E_OUTOFMEMORY, STG_E_SHAREVIOLATION, E_NOTIMPL,
// E_INVALIDARG, and E_FAIL for every other error (an existing file among them).
HRESULT TdftCopyHresultFromWin32Error(DWORD error);

// Chunks of `bytes` bytes: 0 for nothing, the whole count up to 0x3FFFFF, else 4 MiB.
ULONG TdftChunkSizeFor(ULONGLONG bytes);
ULONG TdftChunkCount(ULONGLONG bytes, ULONG chunkSize);

class TdftCopySource {
 public:
  TdftCopySource() = default;
  TdftCopySource(const TdftCopySource&) = delete;
  TdftCopySource& operator=(const TdftCopySource&) = delete;
  ~TdftCopySource();

  // Opens `path` (GENERIC_READ, FILE_SHARE_READ) and fills `info`: the attributes, both times,
  // and as size the bytes to send (the file size, or `limit` when that is smaller and not 0).
  // ERROR_SUCCESS, the Win32 error of the open, or ERROR_OUTOFMEMORY for the buffer.
  DWORD Open(const WCHAR* path, ULONGLONG limit, TDFT_FILE_INFO& info);
  // The next min(chunk size, remaining) bytes, valid until the next call or Close; false when the
  // file no longer held them when they were read (a failed or short read, a file shrunk below
  // them). Close waits for a read ahead in progress.
  bool Next(const BYTE** data, ULONG* size);
  void Close();

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  ULONGLONG Size() const { return m_size; }
  ULONGLONG Remaining() const { return m_remaining; }
  ULONG ChunkSize() const { return m_chunkSize; }

 private:
  bool ReadChunk(ULONG bytes, const BYTE** data);

  HANDLE m_file = INVALID_HANDLE_VALUE;
  BYTE* m_buffer = nullptr;  // the one chunk of a small file, or of a file whose reader did not start
  TdftChunkReader m_ahead;
  ULONGLONG m_size = 0;
  ULONGLONG m_remaining = 0;
  ULONG m_chunkSize = 0;
};

class TdftCopyTarget {
 public:
  TdftCopyTarget() = default;
  TdftCopyTarget(const TdftCopyTarget&) = delete;
  TdftCopyTarget& operator=(const TdftCopyTarget&) = delete;
  ~TdftCopyTarget();

  // Creates the file for `path` (kept whole, at any length). An existing file is replaced only
  // with TDFT_COPY_OVERWRITE in `option`; read-only, hidden and system do not stop that. Errors:
  // ERROR_SHARING_VIOLATION when the existing file is open elsewhere, ERROR_FILE_EXISTS when the
  // option does not allow replacing it, else the Win32 error of the creation.
  DWORD Create(const std::u16string& path, ULONG option);
  // ERROR_SUCCESS, or the error of a write that fell short.
  DWORD Write(const void* data, ULONG size);
  // The file complete: the times of `info` (those it flags), closed, moved over the file it
  // replaces, the attributes of `info` when flagged. A failure discards the copy and returns the
  // Win32 error.
  DWORD Commit(const TDFT_FILE_INFO& info);
  // Closes and removes what Create made; an original being replaced stays as it was.
  void Discard();

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  const std::u16string& Path() const { return m_path; }

 private:
  DWORD CreateBeside();
  DWORD ReplaceOriginal();
  void CloseFile();

  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::u16string m_path;     // the file the copy ends up as
  std::u16string m_written;  // the file written: m_path, or the temporary file beside it
};
