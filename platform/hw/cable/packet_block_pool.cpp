#include "packet_block_pool.h"

namespace platform::cable {
namespace {
// Enough for what the port keeps waiting (a few megabytes of OUT packets in frames of at most a
// quarter megabyte) and a model's copies; a block beyond this goes back to the allocator.
constexpr size_t kSpareBlocks = 32;
}  // namespace

std::shared_ptr<std::vector<uint8_t>> PacketBlockPool::Take(size_t capacity) {
  std::unique_ptr<std::vector<uint8_t>> block;
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!block) block = std::make_unique<std::vector<uint8_t>>();
  block->clear();
  block->reserve(capacity);
  return std::shared_ptr<std::vector<uint8_t>>(block.release(),
                                               [pool = shared_from_this()](std::vector<uint8_t>* b) { pool->Give(b); });
}

void PacketBlockPool::Give(std::vector<uint8_t>* block) {
  std::unique_ptr<std::vector<uint8_t>> owned(block);
  std::lock_guard lock(mutex_);
  if (spare_.size() < kSpareBlocks) spare_.push_back(std::move(owned));
}

}  // namespace platform::cable
