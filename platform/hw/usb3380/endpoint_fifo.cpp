#include "platform/hw/usb3380/endpoint_fifo.h"

#include <algorithm>

namespace platform::hw {

void EndpointFifo::Flush() {
  head_ += bytes_.size();
  bytes_.clear();
  ends_.clear();
}

void EndpointFifo::Append(const UCHAR* data, size_t length) { bytes_.insert(bytes_.end(), data, data + length); }

void EndpointFifo::EndShortPacket() { ends_.push_back(head_ + bytes_.size()); }

size_t EndpointFifo::BytesBeforeEnd() const {
  if (ends_.empty()) return bytes_.size();
  return static_cast<size_t>(ends_.front() - head_);
}

void EndpointFifo::DropEndAtFront() {
  if (EndAtFront()) ends_.pop_front();
}

size_t EndpointFifo::Take(UCHAR* out, size_t length) {
  size_t n = std::min(length, bytes_.size());
  if (out != nullptr) std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n), out);
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
  head_ += n;
  while (!ends_.empty() && ends_.front() < head_) ends_.pop_front();
  return n;
}

long long EndpointFifo::NextPacketLength(size_t maxPacket) const {
  size_t before = BytesBeforeEnd();
  if (!ends_.empty() && before < maxPacket) return static_cast<long long>(before);
  if (bytes_.size() >= maxPacket) return static_cast<long long>(maxPacket);
  return -1;
}

bool EndpointFifo::TakePacket(UCHAR* out, size_t length, size_t maxPacket) {
  bool isShort = !ends_.empty() && BytesBeforeEnd() == length && length < maxPacket;
  Take(out, length);
  if (isShort) DropEndAtFront();
  return isShort;
}

}  // namespace platform::hw
