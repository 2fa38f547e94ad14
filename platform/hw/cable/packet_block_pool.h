// Blocks for the bytes of arriving OUT packets, used again once every packet in them is gone. A
// frame's packets are taken a few hundred kilobytes at a time, many times a second: a fresh block
// each time would cost the pages' first touch (and their return to the system) on every frame,
// which is the simulation's cost, not the bus's. A block goes back to the pool when its last
// holder lets go, on whatever thread that is; the pool outlives the port that made it as long as
// a block is held. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::cable {

class PacketBlockPool : public std::enable_shared_from_this<PacketBlockPool> {
 public:
  static std::shared_ptr<PacketBlockPool> Create() { return std::shared_ptr<PacketBlockPool>(new PacketBlockPool); }

  // An empty block with room for `capacity` bytes.
  std::shared_ptr<std::vector<uint8_t>> Take(size_t capacity);

 private:
  PacketBlockPool() = default;
  void Give(std::vector<uint8_t>* block);

  std::mutex mutex_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> spare_;
};

}  // namespace platform::cable
