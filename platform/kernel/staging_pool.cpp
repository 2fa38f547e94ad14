#include "staging_pool.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace platform::kernel {
namespace {

struct Kept {
  unsigned char* bytes;
  size_t capacity;
  StagingPool::Owner owner;  // whose requests it served last (nobody's: a mixed past)
};

struct Pool {
  std::mutex lock;
  std::vector<Kept> kept;
  size_t keptBytes = 0;
};

Pool& ThePool() {
  static Pool* pool = new Pool();  // never destroyed: buffers may come back during exit
  return *pool;
}

// The smallest kept buffer of at least `length` bytes that `owner` used last, else the smallest of
// anyone's, taken out of the pool; null when none is large enough.
unsigned char* TakeKept(size_t length, const StagingPool::Owner& owner, size_t* capacity, StagingPool::Owner* last) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  size_t best = pool.kept.size();
  auto better = [&](const Kept& candidate) {
    if (candidate.capacity < length) return false;
    if (best == pool.kept.size()) return true;
    const Kept& current = pool.kept[best];
    bool mine = candidate.owner == owner, currentMine = current.owner == owner;
    if (mine != currentMine) return mine;
    return candidate.capacity < current.capacity;
  };
  for (size_t i = 0; i < pool.kept.size(); ++i)
    if (better(pool.kept[i])) best = i;
  if (best == pool.kept.size()) return nullptr;
  Kept taken = pool.kept[best];
  pool.kept.erase(pool.kept.begin() + static_cast<std::ptrdiff_t>(best));
  pool.keptBytes -= taken.capacity;
  *capacity = taken.capacity;
  *last = taken.owner;
  return taken.bytes;
}

constexpr size_t kHugePage = 2u << 20;

// Large buffers are whole huge pages where the host offers them: copying megabytes to and from
// a program then walks a few page tables instead of a thousand.
unsigned char* MapLarge(size_t capacity) {
  void* bytes = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) return nullptr;
  madvise(bytes, capacity, MADV_HUGEPAGE);
  return static_cast<unsigned char*>(bytes);
}

void Free(unsigned char* bytes, size_t capacity) {
  if (capacity >= StagingPool::kPooledFrom) {
    munmap(bytes, capacity);
  } else {
    delete[] bytes;
  }
}

}  // namespace

void StagingPool::Release::operator()(unsigned char* bytes) const {
  if (bytes == nullptr) return;
  if (capacity >= kPooledFrom) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.kept.size() < kKeptBuffers && pool.keptBytes + capacity <= kKeptBytes) {
      pool.kept.push_back({bytes, capacity, owner});
      pool.keptBytes += capacity;
      return;
    }
  }
  Free(bytes, capacity);
}

StagingPool::Buffer StagingPool::Take(size_t length, const Owner& owner, bool* clean) {
  size_t capacity = 0;
  *clean = false;
  if (length >= kPooledFrom) {
    Owner last;
    if (unsigned char* kept = TakeKept(length, owner, &capacity, &last)) {
      // A buffer that served someone else is nobody's once this request has used it too.
      *clean = last == owner && owner != Owner{};
      return Buffer(kept, Release{capacity, *clean ? owner : Owner{}, owner});
    }
    capacity = (length + kHugePage - 1) / kHugePage * kHugePage;
    Buffer fresh(MapLarge(capacity), Release{capacity, owner, owner});
    *clean = fresh != nullptr;  // fresh pages are zeros
    return fresh;
  }
  capacity = length == 0 ? 1 : length;
  return Buffer(new (std::nothrow) unsigned char[capacity], Release{capacity, Owner{}, owner});
}

void StagingPool::Clear(Buffer& buffer) {
  if (buffer == nullptr) return;
  Release& release = buffer.get_deleter();
  std::memset(buffer.get(), 0, release.capacity);
  release.owner = release.takenFor;
}

}  // namespace platform::kernel
