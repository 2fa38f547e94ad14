// One direction's FIFO of a bridge endpoint: the bytes in arrival order and the places where a
// short (or zero-length) packet ends. Full packets need no mark: every run of max-packet bytes
// before the next mark is one. A mark is what lets a packet that did not fit into one transfer
// stay in the FIFO for the next, and what stops a DMA transfer at the end of a short packet.
#pragma once

#include <cstddef>
#include <deque>

#include "platform/base/windows_types.h"

namespace platform::hw {

class EndpointFifo {
 public:
  void SetCapacity(size_t capacity) { capacity_ = capacity; }
  size_t Capacity() const { return capacity_; }
  size_t Bytes() const { return bytes_.size(); }
  size_t Room() const { return bytes_.size() >= capacity_ ? 0 : capacity_ - bytes_.size(); }
  bool HasEnd() const { return !ends_.empty(); }
  // No bytes and no zero-length packet waiting.
  bool Empty() const { return bytes_.empty() && ends_.empty(); }
  void Flush();

  void Append(const UCHAR* data, size_t length);
  // A short packet ends at the current tail (a zero-length one when nothing came since the
  // previous packet ended).
  void EndShortPacket();

  // Bytes before the first short-packet end (all bytes when there is none).
  size_t BytesBeforeEnd() const;
  bool EndAtFront() const { return !ends_.empty() && ends_.front() == head_; }
  void DropEndAtFront();

  // Removes up to `length` bytes from the front (ends that are passed over are consumed).
  size_t Take(UCHAR* out, size_t length);

  // The next IN packet for a max packet size of `maxPacket`: its length, or -1 when none is ready.
  // A packet ending at a mark is short; max-packet bytes before a mark leave as a full packet.
  long long NextPacketLength(size_t maxPacket) const;
  // Takes the packet NextPacketLength announced; true when it was short.
  bool TakePacket(UCHAR* out, size_t length, size_t maxPacket);

 private:
  size_t capacity_ = 0;
  std::deque<UCHAR> bytes_;
  // Absolute stream positions (bytes ever taken + offset) at which a short packet ends.
  std::deque<ULONGLONG> ends_;
  ULONGLONG head_ = 0;  // stream position of bytes_.front()
};

}  // namespace platform::hw
