// The chunks of an open file read one ahead: while the caller sends one chunk, the reader's
// thread reads the next into a second buffer, so that a copy's file reads overlap its sends
// instead of adding to them.
//
// The chunks come in file order, each valid until the next call of Next or Stop, which is when
// the caller is done with it: the buffer it lies in is the one read into next. A read that fails
// or comes back short ends the chunks (Next false), as a plain read at that point would; nothing
// is read past the bytes asked for at Start.
#pragma once

#include <windows.h>

class TdftChunkReader {
 public:
  TdftChunkReader() = default;
  TdftChunkReader(const TdftChunkReader&) = delete;
  TdftChunkReader& operator=(const TdftChunkReader&) = delete;
  ~TdftChunkReader();

  // Gets ready to read `total` bytes of `file` from its current position in chunks of
  // `chunkSize` (the last one shorter); the first read starts with the first Next. The file
  // stays the caller's and must stay open until Stop. False when the buffers, the events or the
  // thread cannot be had; nothing is then left running.
  bool Start(HANDLE file, ULONGLONG total, ULONG chunkSize);
  // The next chunk once it is read, with the read of the one after it started; false when it
  // could not be read whole or none is left.
  bool Next(const BYTE** data, ULONG* size);
  // Waits for a read in progress and ends the thread; the file is no longer used afterwards.
  void Stop();

  bool IsRunning() const { return m_thread != nullptr; }

 private:
  static DWORD WINAPI ReaderThread(LPVOID parameter);
  void ReadLoop();
  // Asks the thread for the next chunk, into the buffer not handed out.
  void AskNext();
  void Release();

  HANDLE m_file = INVALID_HANDLE_VALUE;
  BYTE* m_buffers[2] = {};
  ULONGLONG m_unasked = 0;  // bytes no read was asked for yet
  ULONG m_chunkSize = 0;
  // The read asked: set before m_wanted is signalled, its outcome before m_done is.
  ULONG m_filling = 0;
  ULONG m_asked = 0;
  bool m_whole = false;
  bool m_pending = false;  // asked and not yet taken by Next
  volatile LONG m_stop = 0;
  HANDLE m_wanted = nullptr;  // auto-reset: a read asked, or the stop
  HANDLE m_done = nullptr;    // auto-reset: the read asked has ended
  HANDLE m_thread = nullptr;
};
