// A data channel's handle moving 4 MiB pieces one request at a time (a channel's endpoint on the
// controller side takes one request at a time) through one buffer, as a socket stream does: the
// figure is the channel's, not the allocator's. User mode only: the channel measurement runs it in
// the computer's own process and in a program's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/win32/kernel32/overlapped_io.h"

namespace tdlink::bench {

constexpr size_t kPiece = 4u << 20;

class PieceStream {
 public:
  // DmaSet<index> of the link device at `devicePath`; `requestWaitMs` bounds each request.
  PieceStream(const std::u16string& devicePath, int index, DWORD requestWaitMs);
  ~PieceStream();
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;

  // Moves `total` bytes in requests of at most 4 MiB; false when one fails or does not end in time.
  bool Move(size_t total, bool read);
  // Reads `total` bytes: MiB/s counted from the end of the first piece, so that the figure leaves
  // out the sender's start; nothing when a read failed.
  std::optional<double> ReceiveRate(size_t total);

 private:
  bool Request(DWORD length, bool read, DWORD* bytes);

  HANDLE file_;
  OVERLAPPED overlapped_{};
  DWORD requestWaitMs_;
  std::vector<uint8_t> piece_;
};

}  // namespace tdlink::bench
