#include "message_data_copy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace platform::win32::user32 {
namespace {

// Retired copies kept mapped without access before they are given back to the system.
constexpr size_t kRetiredKept = 64;

struct RetiredPages {
  std::mutex lock;
  std::deque<std::pair<void*, size_t>> regions;
};

RetiredPages& Retired() {
  static RetiredPages* retired = new RetiredPages;  // outlives every thread's last message
  return *retired;
}

size_t RoundToPages(size_t size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t wanted = size == 0 ? 1 : size;
  return (wanted + page - 1) / page * page;
}

}  // namespace

MessageDataCopy::MessageDataCopy(const void* source, size_t size) : size_(size), mapped_(RoundToPages(size)) {
  void* pages = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<BYTE*>(pages);
  if (size > 0 && source != nullptr) std::memcpy(data_, source, size);
}

void MessageDataCopy::Retire() {
  if (retired_) return;
  retired_ = true;
  mprotect(data_, mapped_, PROT_NONE);
  RetiredPages& retired = Retired();
  std::pair<void*, size_t> released{nullptr, 0};
  {
    std::lock_guard<std::mutex> guard(retired.lock);
    retired.regions.emplace_back(data_, mapped_);
    if (retired.regions.size() > kRetiredKept) {
      released = retired.regions.front();
      retired.regions.pop_front();
    }
  }
  if (released.first != nullptr) munmap(released.first, released.second);
}

MessageDataCopy::~MessageDataCopy() {
  if (!retired_) Retire();
}

}  // namespace platform::win32::user32
