// The link as jobs see it: a transmitter that records every packet sent (header, payload, whether
// the transmitter lock was held across it) and can hold senders back at its lock, and a response
// callback that records the events raised, keeping a reference to each event's object; a test
// waits for packets with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "lib/tdftapix/tdft_connection.h"
#include "lib/tdftapix/tests/static_test_link.h"

namespace tdft_test {

struct RecordedPacket {
  TDFT_PACKET_HEADER header;
  std::vector<BYTE> payload;
  bool underHeldLock;  // sent with lock 0 inside Lock/Unlock
};

struct RecordedEvent {
  ULONG code;
  IUnknown* object;  // one reference, dropped with the link
};

class JobTestLink final : public StaticTestLink {
 public:
  ~JobTestLink() {
    for (const RecordedEvent& event : m_events)
      if (event.object != nullptr) event.object->Release();
  }

  HRESULT Notify(ULONG event, IUnknown* object) override {
    if (object != nullptr) object->AddRef();
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(RecordedEvent{event, object});
    return S_OK;
  }
  HRESULT Lock() override {
    PassGate();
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
    if (lock != 0) PassGate();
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
  // The packets sent on one channel.
  std::vector<RecordedPacket> PacketsOn(BYTE channel) {
    std::vector<RecordedPacket> on;
    for (RecordedPacket& packet : Packets())
      if (packet.header.Channel == channel) on.push_back(std::move(packet));
    return on;
  }
  // The last packet sent on a channel (an empty one when none was).
  RecordedPacket LastOn(BYTE channel) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto packet = m_packets.rbegin(); packet != m_packets.rend(); ++packet)
      if (packet->header.Channel == channel) return *packet;
    return RecordedPacket{};
  }
  std::vector<RecordedEvent> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  void FailSends(HRESULT result) { m_result = result; }

  // Once `count` packets went out, a sender taking the transmitter lock waits before it until
  // OpenSends; WaitForHeldSender is true once one waits there, false after a generous deadline.
  void HoldSendsAfter(size_t count) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateAfter = count;
    m_gateClosed = true;
  }
  bool WaitForHeldSender() {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_arrived.wait_for(hold, std::chrono::seconds(20), [&] { return m_senderHeld; });
  }
  void OpenSends() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_gateClosed = false;
      m_senderHeld = false;
    }
    m_arrived.notify_all();
  }

 private:
  void PassGate() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_gateClosed || m_packets.size() < m_gateAfter) return;
    m_senderHeld = true;
    m_arrived.notify_all();
    m_arrived.wait(hold, [&] { return !m_gateClosed; });
  }

  std::mutex m_sendLock;
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<RecordedPacket> m_packets;
  std::vector<RecordedEvent> m_events;
  bool m_held = false;
  bool m_gateClosed = false;
  bool m_senderHeld = false;
  size_t m_gateAfter = 0;
  HRESULT m_result = S_OK;
};

}  // namespace tdft_test
