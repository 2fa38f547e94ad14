#include "tdft_chunk_reader.h"

#include <new>

#include "kq_thread.h"

TdftChunkReader::~TdftChunkReader() { Stop(); }

bool TdftChunkReader::Start(HANDLE file, ULONGLONG total, ULONG chunkSize) {
  Stop();
  if (file == INVALID_HANDLE_VALUE || chunkSize == 0) return false;
  m_file = file;
  m_unasked = total;
  m_chunkSize = chunkSize;
  m_stop = 0;
  for (BYTE*& buffer : m_buffers) buffer = new (std::nothrow) BYTE[chunkSize];
  m_wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const bool ready = m_buffers[0] != nullptr && m_buffers[1] != nullptr && m_wanted != nullptr && m_done != nullptr;
  if (ready) m_thread = KqCreateThread(&TdftChunkReader::ReaderThread, this, nullptr);
  if (m_thread == nullptr) Release();
  return m_thread != nullptr;
}

bool TdftChunkReader::Next(const BYTE** data, ULONG* size) {
  if (m_thread == nullptr) return false;
  if (!m_pending && m_unasked != 0) AskNext();
  if (!m_pending) return false;
  WaitForSingleObject(m_done, INFINITE);
  m_pending = false;
  if (!m_whole) {
    m_unasked = 0;
    return false;
  }
  *data = m_buffers[m_filling];
  *size = m_asked;
  if (m_unasked != 0) AskNext();
  return true;
}

void TdftChunkReader::AskNext() {
  m_asked = m_unasked < m_chunkSize ? static_cast<ULONG>(m_unasked) : m_chunkSize;
  m_unasked -= m_asked;
  m_filling ^= 1;
  m_pending = true;
  SetEvent(m_wanted);
}

void TdftChunkReader::Stop() {
  if (m_thread != nullptr) {
    InterlockedExchange(&m_stop, 1);
    SetEvent(m_wanted);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  Release();
}

void TdftChunkReader::Release() {
  for (BYTE*& buffer : m_buffers) {
    delete[] buffer;
    buffer = nullptr;
  }
  if (m_wanted != nullptr) CloseHandle(m_wanted);
  if (m_done != nullptr) CloseHandle(m_done);
  m_wanted = m_done = nullptr;
  m_file = INVALID_HANDLE_VALUE;
  m_pending = false;
  m_unasked = 0;
}

DWORD WINAPI TdftChunkReader::ReaderThread(LPVOID parameter) {
  static_cast<TdftChunkReader*>(parameter)->ReadLoop();
  return 0;
}

// A stop asked while a read runs is seen once that read has ended.
void TdftChunkReader::ReadLoop() {
  for (;;) {
    WaitForSingleObject(m_wanted, INFINITE);
    if (InterlockedCompareExchange(&m_stop, 0, 0) != 0) return;
    DWORD read = 0;
    m_whole = ReadFile(m_file, m_buffers[m_filling], m_asked, &read, nullptr) && read == m_asked;
    SetEvent(m_done);
  }
}
