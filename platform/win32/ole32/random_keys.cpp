#include "random_keys.h"

#include <mutex>
#include <random>

namespace platform::win32::ole32 {

uint64_t RandomKey() {
  static std::mutex lock;
  static std::mt19937_64 generator{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  uint64_t key = 0;
  while (key == 0) key = generator();
  return key;
}

}  // namespace platform::win32::ole32
