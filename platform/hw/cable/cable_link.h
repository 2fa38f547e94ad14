// One end's byte stream of the cable: a reader thread that splits incoming bytes into frames and a
// writer thread that sends whatever frames have been queued since its last write in one go, so
// everything produced while a write is under way travels as one batch. Frames queued while no write
// is under way go out at once from the queueing thread, as far as the stream takes them without
// waiting: a hand-off to the writer per message would add a thread's wake-up to every trip over
// the cable, which the bus does not have. Optionally paces the writes at a bit rate measured in
// platform time (paced writes are the writer's only).
//
// Close (or the peer closing, or a malformed frame) shuts the stream down in both directions; the
// close handler runs once, on the reader thread. Frames queued after that are dropped, and so are
// frames queued and not yet sent: a cable pulled out loses what was on its way. An end that goes
// away in order (CloseAfterSending) sends what it has queued first: those frames answer what the
// end has already taken as done (an acknowledged packet), and the peer must hear them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform::cable {

// The ends stop producing data frames while this much is queued and carry on when the writer has
// taken it; one data frame carries at most kBatchBodyBytes of packets.
constexpr size_t kQueueHighWater = 4u << 20;
constexpr size_t kBatchBodyBytes = 256u << 10;

class CableLink {
 public:
  // Answers false when the frame is not acceptable; the link is then closed.
  using FrameHandler = std::function<bool(uint8_t type, std::span<const uint8_t> body)>;
  using WritableHandler = std::function<void()>;
  using CloseHandler = std::function<void(const std::string& reason)>;

  // Takes ownership of a connected stream socket.
  explicit CableLink(int fd);
  ~CableLink();
  CableLink(const CableLink&) = delete;
  CableLink& operator=(const CableLink&) = delete;

  // `onWritable` runs on the writer thread after each write, with no lock of the link held.
  void Start(FrameHandler onFrame, WritableHandler onWritable, CloseHandler onClosed);

  // Runs `build` on the outgoing buffer under the link's lock; `build` appends whole frames.
  template <class Build>
  void Queue(Build&& build) {
    std::unique_lock lock(mutex_);
    if (closed_ || finishing_) return;  // an end that goes away queues nothing new
    build(pending_);
    SendOrHandOver(lock);
  }

  // Bytes queued and not yet handed to the writer.
  size_t QueuedBytes() const;
  // 0: unpaced.
  void SetRate(uint64_t bitsPerSecond);
  void Close();
  // Sends what is queued (without pacing), then closes; gives up on a peer that does not take the
  // bytes within a few seconds.
  void CloseAfterSending();
  bool Closed() const;

 private:
  void ReadLoop();
  void WriteLoop();
  bool WriteAll(const std::vector<uint8_t>& bytes);
  // Sends what is queued from this thread when nothing else is writing, as far as the stream
  // takes it without waiting; what is left goes to the writer.
  void SendOrHandOver(std::unique_lock<std::mutex>& lock);
  void CloseLocked();
  void Pace(size_t bytes, std::unique_lock<std::mutex>& lock);

  int fd_;
  FrameHandler onFrame_;
  WritableHandler onWritable_;
  CloseHandler onClosed_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> sending_;  // a queueing thread's batch (its room is kept between sends)
  bool closed_ = false;
  bool started_ = false;    // the writer runs: a queueing thread may send
  bool finishing_ = false;  // CloseAfterSending waits for the writer to send what is queued
  bool writing_ = false;    // a batch is being sent (by the writer or a queueing thread)
  uint64_t bitsPerSecond_ = 0;
  std::chrono::steady_clock::time_point nextWrite_{};
  std::thread reader_;
  std::thread writer_;
};

}  // namespace platform::cable
