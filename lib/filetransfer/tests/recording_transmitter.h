// A transmitter that records every packet a job sends (header, payload, whether the transmitter
// lock was held across it) and lets a test wait for a number of packets with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "lib/filetransfer/tdft_packet_framing.h"
#include "lib/filetransfer/tests/transport_test_support.h"

namespace tdft_test {

struct RecordedPacket {
  TDFT_PACKET_HEADER header;
  std::vector<BYTE> payload;
  bool underHeldLock;  // sent with lock 0 inside Lock/Unlock
};

class RecordingTransmitter final : public ITdftTransmitter {
 public:
  TDFT_TEST_UNKNOWN()
  HRESULT Lock() override {
    m_sendLock.lock();
    std::lock_guard<std::mutex> hold(m_lock);
    m_held = true;
    return S_OK;
  }
  HRESULT Unlock() override {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_held = false;
    }
    m_sendLock.unlock();
    return S_OK;
  }
  HRESULT SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG lock) override {
    if (lock != 0) m_sendLock.lock();
    const BYTE* bytes = static_cast<const BYTE*>(payload);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      RecordedPacket packet{*header, {}, lock == 0 && m_held};
      if (bytes != nullptr) packet.payload.assign(bytes, bytes + header->PayloadLength);
      m_packets.push_back(std::move(packet));
    }
    if (lock != 0) m_sendLock.unlock();
    m_arrived.notify_all();
    return m_result;
  }
  HRESULT SendRaw(TDFT_PACKET_HEADER*, ULONG) override { return E_NOTIMPL; }

  // True once `count` packets were sent, false after a generous deadline.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_arrived.wait_for(hold, std::chrono::seconds(20), [&] { return m_packets.size() >= count; });
  }
  std::vector<RecordedPacket> Packets() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_packets;
  }
  void FailSends(HRESULT result) { m_result = result; }

 private:
  std::mutex m_sendLock;
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<RecordedPacket> m_packets;
  bool m_held = false;
  HRESULT m_result = S_OK;
};

}  // namespace tdft_test
