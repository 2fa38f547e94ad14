// One direction's FIFO of a bridge endpoint: the bytes in arrival order and the places where a
// short (or zero-length) packet ends. Full packets need no mark: every run of max-packet bytes
// before the next mark is one. A mark is what lets a packet that did not fit into one transfer
// stay in the FIFO for the next, and what stops a DMA transfer at the end of a short packet.
//
// The bytes sit in one contiguous buffer, so DMA moves them to and from bus memory in one copy.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::hw {

class EndpointFifo {
 public:
  void SetCapacity(size_t capacity) { capacity_ = capacity; }
  size_t Capacity() const { return capacity_; }
  size_t Bytes() const { return size_; }
  size_t Room() const { return size_ >= capacity_ ? 0 : capacity_ - size_; }
  bool HasEnd() const { return !ends_.empty(); }
  // No bytes and no zero-length packet waiting.
  bool Empty() const { return size_ == 0 && ends_.empty(); }
  void Flush();

  void Append(const UCHAR* data, size_t length);
  // Room for `length` more bytes at the tail, to be filled and then added with CommitTail.
  UCHAR* TailSpace(size_t length);
  void CommitTail(size_t length) { size_ += length; }
  // A short packet ends at the current tail (a zero-length one when nothing came since the
  // previous packet ended).
  void EndShortPacket();

  // Bytes before the first short-packet end (all bytes when there is none).
  size_t BytesBeforeEnd() const;
  bool EndAtFront() const { return !ends_.empty() && ends_.front() == head_; }
  void DropEndAtFront();

  // The bytes at the front, Bytes() of them.
  const UCHAR* Front() const { return buffer_.data() + start_; }
  // Removes up to `length` bytes from the front, copied to `out` unless it is null (ends that are
  // passed over are consumed).
  size_t Take(UCHAR* out, size_t length);

  // The next IN packet for a max packet size of `maxPacket`: its length, or -1 when none is ready.
  // A packet ending at a mark is short; max-packet bytes before a mark leave as a full packet.
  long long NextPacketLength(size_t maxPacket) const;
  // Takes the packet NextPacketLength announced; true when it was short.
  bool TakePacket(UCHAR* out, size_t length, size_t maxPacket);

 private:
  size_t capacity_ = 0;
  std::vector<UCHAR> buffer_;
  size_t start_ = 0;  // offset of the front byte in buffer_
  size_t size_ = 0;
  // Absolute stream positions (bytes ever taken + offset) at which a short packet ends.
  std::deque<ULONGLONG> ends_;
  ULONGLONG head_ = 0;  // stream position of the front byte
};

}  // namespace platform::hw
