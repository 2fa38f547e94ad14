#include "endpoint_fifo.h"

#include <algorithm>
#include <cstring>

namespace platform::hw {

void EndpointFifo::Flush() {
  head_ += size_;
  start_ = size_ = 0;
  ends_.clear();
}

UCHAR* EndpointFifo::TailSpace(size_t length) {
  if (start_ + size_ + length > buffer_.size()) {
    // Move the bytes to the front; grow only when they and the new ones do not fit even then.
    if (size_ != 0) std::memmove(buffer_.data(), buffer_.data() + start_, size_);
    start_ = 0;
    if (size_ + length > buffer_.size()) buffer_.resize(std::max({size_ + length, 2 * capacity_, buffer_.size() * 2}));
  }
  return buffer_.data() + start_ + size_;
}

void EndpointFifo::Append(const UCHAR* data, size_t length) {
  if (length == 0) return;
  std::memcpy(TailSpace(length), data, length);
  CommitTail(length);
}

void EndpointFifo::EndShortPacket() { ends_.push_back(head_ + size_); }

size_t EndpointFifo::BytesBeforeEnd() const {
  if (ends_.empty()) return size_;
  return static_cast<size_t>(ends_.front() - head_);
}

void EndpointFifo::DropEndAtFront() {
  if (EndAtFront()) ends_.pop_front();
}

size_t EndpointFifo::Take(UCHAR* out, size_t length) {
  size_t n = std::min(length, size_);
  if (out != nullptr && n != 0) std::memcpy(out, Front(), n);
  start_ += n;
  size_ -= n;
  if (size_ == 0) start_ = 0;
  head_ += n;
  while (!ends_.empty() && ends_.front() < head_) ends_.pop_front();
  return n;
}

long long EndpointFifo::NextPacketLength(size_t maxPacket) const {
  size_t before = BytesBeforeEnd();
  if (!ends_.empty() && before < maxPacket) return static_cast<long long>(before);
  if (size_ >= maxPacket) return static_cast<long long>(maxPacket);
  return -1;
}

bool EndpointFifo::TakePacket(UCHAR* out, size_t length, size_t maxPacket) {
  bool isShort = !ends_.empty() && BytesBeforeEnd() == length && length < maxPacket;
  Take(out, length);
  if (isShort) DropEndAtFront();
  return isShort;
}

}  // namespace platform::hw
