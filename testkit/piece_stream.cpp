#include "testkit/piece_stream.h"

#include <algorithm>
#include <chrono>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"

namespace tdlink::bench {

PieceStream::PieceStream(const std::u16string& devicePath, int index, DWORD requestWaitMs)
    : requestWaitMs_(requestWaitMs), piece_(kPiece, 0x5A) {
  std::u16string path = devicePath + u"\\DmaSet" + static_cast<char16_t>(u'0' + index);
  file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PieceStream::~PieceStream() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  CloseHandle(overlapped_.hEvent);
}

bool PieceStream::Move(size_t total, bool read) {
  for (size_t done = 0; done < total;) {
    DWORD bytes = 0;
    if (!Request(static_cast<DWORD>(std::min(kPiece, total - done)), read, &bytes) || bytes == 0) return false;
    done += bytes;
  }
  return true;
}

std::optional<double> PieceStream::ReceiveRate(size_t total) {
  if (!Move(kPiece, true)) return std::nullopt;
  auto start = std::chrono::steady_clock::now();
  if (!Move(total - kPiece, true)) return std::nullopt;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (total - kPiece) / seconds / (1 << 20);
}

bool PieceStream::Request(DWORD length, bool read, DWORD* bytes) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // The request clears its event as it starts: a ResetEvent first would only cost a program a
  // round trip to the kernel.
  BOOL ok = read ? ReadFile(file_, piece_.data(), length, nullptr, &overlapped_)
                 : WriteFile(file_, piece_.data(), length, nullptr, &overlapped_);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(overlapped_.hEvent, requestWaitMs_) != WAIT_OBJECT_0) {
    CancelIoEx(file_, &overlapped_);
    GetOverlappedResult(file_, &overlapped_, bytes, TRUE);
    return false;
  }
  return GetOverlappedResult(file_, &overlapped_, bytes, FALSE) != FALSE;
}

}  // namespace tdlink::bench
