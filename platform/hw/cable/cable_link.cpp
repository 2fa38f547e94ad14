#include "cable_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "../../base/platform_clock.h"
#include "../../base/verifier.h"
#include "cable_wire.h"

namespace platform::cable {
namespace {
constexpr size_t kReadChunk = 256 * 1024;
constexpr int kSocketBufferBytes = 4 << 20;
}

CableLink::CableLink(int fd) : fd_(fd) {
  // Room for a few batches in the stream itself, so that neither end waits for the other's
  // scheduling between two batches.
  int bytes = kSocketBufferBytes;
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

CableLink::~CableLink() {
  if (reader_.get_id() == std::this_thread::get_id() ||
      writer_.get_id() == std::this_thread::get_id()) {
    VerifierFail("a cable end was destroyed from inside one of its own callbacks");
    std::terminate();
  }
  Close();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  ::close(fd_);
}

void CableLink::Start(FrameHandler onFrame, WritableHandler onWritable, CloseHandler onClosed) {
  onFrame_ = std::move(onFrame);
  onWritable_ = std::move(onWritable);
  onClosed_ = std::move(onClosed);
  reader_ = std::thread([this] { ReadLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
  std::lock_guard lock(mutex_);
  started_ = true;
}

size_t CableLink::QueuedBytes() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void CableLink::SetRate(uint64_t bitsPerSecond) {
  std::lock_guard lock(mutex_);
  bitsPerSecond_ = bitsPerSecond;
  nextWrite_ = std::chrono::steady_clock::now();
}

void CableLink::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void CableLink::CloseLocked() {
  if (closed_) return;
  closed_ = true;
  pending_.clear();
  ::shutdown(fd_, SHUT_RDWR);
  wake_.notify_all();
}

void CableLink::SendOrHandOver(std::unique_lock<std::mutex>& lock) {
  if (writing_ || bitsPerSecond_ != 0 || !started_) {
    wake_.notify_one();
    return;
  }
  writing_ = true;
  sending_.swap(pending_);
  // The batch is sent with the lock held: frames queued meanwhile must follow it on the stream,
  // and the send never waits, so no queueing thread waits long.
  size_t done = 0;
  bool failed = false;
  while (done < sending_.size()) {
    ssize_t n = ::send(fd_, sending_.data() + done, sending_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  writing_ = false;
  if (failed) {
    sending_.clear();
    CloseLocked();
    return;
  }
  if (done < sending_.size()) {
    // The stream is full: the rest goes first when the writer sends, before what is queued.
    pending_.insert(pending_.begin(), sending_.begin() + static_cast<std::ptrdiff_t>(done), sending_.end());
  }
  sending_.clear();
  if (!pending_.empty() || finishing_) wake_.notify_all();
  (void)lock;
}

void CableLink::CloseAfterSending() {
  constexpr auto kDrainLimit = std::chrono::seconds(5);
  {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    finishing_ = true;
    wake_.notify_all();
    if (writer_.joinable()) wake_.wait_for(lock, kDrainLimit, [&] { return closed_ || (pending_.empty() && !writing_); });
  }
  Close();
}

bool CableLink::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void CableLink::ReadLoop() {
  FrameParser parser;
  std::string reason = "the peer closed the cable";
  for (;;) {
    std::span<uint8_t> tail = parser.Tail(kReadChunk);
    ssize_t n = ::recv(fd_, tail.data(), tail.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    parser.Commit(static_cast<size_t>(n));
    bool refused = false;
    while (auto frame = parser.Next()) {
      if (!onFrame_(frame->type, frame->body)) {
        refused = true;
        break;
      }
    }
    if (refused || parser.Failed()) {
      reason = "the peer sent a malformed or unexpected message";
      break;
    }
  }
  Close();
  onClosed_(reason);
}

void CableLink::WriteLoop() {
  std::vector<uint8_t> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closed_ || (!pending_.empty() && !writing_); });
    if (closed_) return;
    batch.swap(pending_);
    writing_ = true;
    lock.unlock();
    bool ok = WriteAll(batch);
    size_t written = batch.size();
    batch.clear();
    if (!ok) {
      Close();
      return;
    }
    onWritable_();
    lock.lock();
    writing_ = false;
    wake_.notify_all();
    Pace(written, lock);
  }
}

bool CableLink::WriteAll(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds the writer back until `bytes` would have left the bus at the configured rate.
void CableLink::Pace(size_t bytes, std::unique_lock<std::mutex>& lock) {
  if (bitsPerSecond_ == 0 || finishing_) return;
  ULONGLONG platform100ns = bytes * 8ull * 10'000'000ull / bitsPerSecond_;
  auto now = std::chrono::steady_clock::now();
  if (nextWrite_ < now) nextWrite_ = now;
  nextWrite_ += PlatformClock::RealDuration(platform100ns);
  wake_.wait_until(lock, nextWrite_, [&] { return closed_ || finishing_; });
}

}  // namespace platform::cable
