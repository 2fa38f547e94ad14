#include "window_records.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <type_traits>

namespace platform::win32::user32 {
namespace {

// A record's words: 32 bits each, which every reader loads without writing, 32-bit programs too.
enum Word : size_t {
  kHandleLow,
  kHandleHigh,
  kProcessId,
  kThreadId,
  kProcLow,
  kProcHigh,
  kIdLow,
  kIdHigh,
  kUserDataLow,
  kUserDataHigh,
  kInstanceLow,
  kInstanceHigh,
  kStyle,
  kExStyle,
  kParentLow,
  kParentHigh,
  kOwnerLow,
  kOwnerHigh,
  kWindow,
  kClient = kWindow + 4,
  kExtraSize = kClient + 4,
  kExtra,
  kWords = kExtra + sizeof(WindowRecord::extra) / sizeof(uint32_t),
};

// A reader that keeps finding the writer in the middle asks the station instead.
constexpr int kReadAttempts = 1000;

template <typename T>
uint64_t Bits(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <typename T>
T FromBits(uint64_t bits) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(bits));
  } else {
    return static_cast<T>(bits);
  }
}

void PutRect(uint32_t* words, const RECT& rect) {
  words[0] = static_cast<uint32_t>(rect.left);
  words[1] = static_cast<uint32_t>(rect.top);
  words[2] = static_cast<uint32_t>(rect.right);
  words[3] = static_cast<uint32_t>(rect.bottom);
}

RECT RectOf(const uint32_t* words) {
  return RECT{static_cast<LONG>(words[0]), static_cast<LONG>(words[1]), static_cast<LONG>(words[2]),
              static_cast<LONG>(words[3])};
}

}  // namespace

struct WindowRecords::Slot {
  std::atomic<uint32_t> sequence;
  std::atomic<uint32_t> words[kWords];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "records are read from memory other processes write");

std::unique_ptr<WindowRecords> WindowRecords::Create(ULONG slots) {
  if (slots == 0 || (slots & (slots - 1)) != 0) return nullptr;
  int descriptor = memfd_create("window-records", MFD_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<WindowRecords> table(new WindowRecords());
  table->descriptor_ = descriptor;
  table->slots_ = slots;
  table->bytes_ = sizeof(Slot) * slots;
  if (ftruncate(descriptor, static_cast<off_t>(table->bytes_)) != 0) return nullptr;
  void* mapping = mmap(nullptr, table->bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // A new file reads as zeros: every slot empty, every sequence even.
  table->mapping_ = mapping;
  return table;
}

std::unique_ptr<WindowRecords> WindowRecords::Map(int descriptor, ULONG slots) {
  if (descriptor < 0) return nullptr;
  std::unique_ptr<WindowRecords> table(new WindowRecords());
  const size_t bytes = sizeof(Slot) * slots;
  struct stat file {};
  bool fits = slots != 0 && (slots & (slots - 1)) == 0 && fstat(descriptor, &file) == 0 &&
              static_cast<size_t>(file.st_size) >= bytes;
  void* mapping = fits ? mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0) : MAP_FAILED;
  close(descriptor);
  if (mapping == MAP_FAILED) return nullptr;
  table->mapping_ = mapping;
  table->bytes_ = bytes;
  table->slots_ = slots;
  return table;
}

WindowRecords::~WindowRecords() {
  if (mapping_ != nullptr) munmap(mapping_, bytes_);
  if (descriptor_ >= 0) close(descriptor_);
}

WindowRecords::Slot* WindowRecords::SlotOf(HWND hwnd) const {
  const uint64_t number = Bits(hwnd) >> 1;
  return static_cast<Slot*>(mapping_) + (number & (slots_ - 1));
}

bool WindowRecords::Publish(const WindowRecord& record) {
  if (record.hwnd == nullptr) return false;
  Slot& slot = *SlotOf(record.hwnd);
  const uint64_t handle = Bits(record.hwnd);
  const uint64_t held = slot.words[kHandleLow].load(std::memory_order_relaxed) |
                        uint64_t{slot.words[kHandleHigh].load(std::memory_order_relaxed)} << 32;
  if (held != 0 && held != handle) return false;
  uint32_t words[kWords] = {};
  auto put = [&](size_t low, uint64_t value) {
    words[low] = static_cast<uint32_t>(value);
    words[low + 1] = static_cast<uint32_t>(value >> 32);
  };
  put(kHandleLow, handle);
  words[kProcessId] = record.processId;
  words[kThreadId] = record.threadId;
  put(kProcLow, Bits(record.proc));
  put(kIdLow, Bits(record.id));
  put(kUserDataLow, Bits(record.userData));
  put(kInstanceLow, Bits(record.instance));
  words[kStyle] = record.style;
  words[kExStyle] = record.exStyle;
  put(kParentLow, Bits(record.parent));
  put(kOwnerLow, Bits(record.owner));
  PutRect(&words[kWindow], record.window);
  PutRect(&words[kClient], record.client);
  words[kExtraSize] = record.extraSize;
  std::memcpy(&words[kExtra], record.extra, sizeof record.extra);
  const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < kWords; ++i) slot.words[i].store(words[i], std::memory_order_relaxed);
  slot.sequence.store(sequence + 2, std::memory_order_release);
  return true;
}

void WindowRecords::Withdraw(HWND hwnd) {
  if (hwnd == nullptr) return;
  Slot& slot = *SlotOf(hwnd);
  const uint64_t handle = Bits(hwnd);
  const uint64_t held = slot.words[kHandleLow].load(std::memory_order_relaxed) |
                        uint64_t{slot.words[kHandleHigh].load(std::memory_order_relaxed)} << 32;
  if (held != handle) return;
  const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (auto& word : slot.words) word.store(0, std::memory_order_relaxed);
  slot.sequence.store(sequence + 2, std::memory_order_release);
}

bool WindowRecords::Read(HWND hwnd, WindowRecord* record) const {
  if (hwnd == nullptr || mapping_ == nullptr) return false;
  const Slot& slot = *SlotOf(hwnd);
  uint32_t words[kWords];
  bool whole = false;
  for (int attempt = 0; attempt < kReadAttempts && !whole; ++attempt) {
    const uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue;
    for (size_t i = 0; i < kWords; ++i) words[i] = slot.words[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    whole = slot.sequence.load(std::memory_order_relaxed) == before;
  }
  auto get = [&](size_t low) { return uint64_t{words[low]} | uint64_t{words[low + 1]} << 32; };
  if (!whole || get(kHandleLow) != Bits(hwnd)) return false;
  record->hwnd = hwnd;
  record->processId = words[kProcessId];
  record->threadId = words[kThreadId];
  record->proc = FromBits<WNDPROC>(get(kProcLow));
  record->id = FromBits<LONG_PTR>(get(kIdLow));
  record->userData = FromBits<LONG_PTR>(get(kUserDataLow));
  record->instance = FromBits<HINSTANCE>(get(kInstanceLow));
  record->style = words[kStyle];
  record->exStyle = words[kExStyle];
  record->parent = FromBits<HWND>(get(kParentLow));
  record->owner = FromBits<HWND>(get(kOwnerLow));
  record->window = RectOf(&words[kWindow]);
  record->client = RectOf(&words[kClient]);
  record->extraSize = words[kExtraSize];
  std::memcpy(record->extra, &words[kExtra], sizeof record->extra);
  return true;
}

}  // namespace platform::win32::user32
