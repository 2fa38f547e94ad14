// Two ends of an in-process link for master sessions: this computer's master connection and the
// peer's slave connection, each fed by a dispatcher thread of its own as a link's receive path
// is. What one end sends is recorded and handed to the other end's dispatcher, with a payload
// split in two pieces (a link's receive buffer may wrap). The master end records the events
// raised with the session's RpCode at that moment; the test waits for packets and events with a
// deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/tdftapix/tdft_master_connection.h"
#include "lib/tdftapix/tdft_slave_connection.h"

namespace tdft_test {

struct PairPacket {
  TDFT_PACKET_HEADER header;
  std::vector<BYTE> payload;
};

struct PairEvent {
  ULONG code;
  ITdftSession* session;  // not referenced: compared while the test holds the session
  BYTE rpCode;
};

// Wakes whoever waits for something either end did.
class PairPulse {
 public:
  void Bump() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_generation;
    }
    m_changed.notify_all();
  }
  // True once `done` holds (checked whenever either end moved); false after a generous deadline.
  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock<std::mutex> hold(m_lock);
    while (true) {
      const unsigned seen = m_generation;
      hold.unlock();
      if (done()) return true;
      hold.lock();
      if (!m_changed.wait_until(hold, deadline, [&] { return m_generation != seen; })) {
        hold.unlock();
        return done();
      }
    }
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  unsigned m_generation = 0;
};

class PairEnd final : public ITdftResponseCallback, public ITdftTransmitter {
 public:
  explicit PairEnd(PairPulse& pulse) : m_pulse(pulse) {}
  ~PairEnd() { Stop(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_ITdftTransmitter)) {
      *ppv = static_cast<ITdftTransmitter*>(this);
    } else if (IsEqualGUID(riid, IID_ITdftResponseCallback) || IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<ITdftResponseCallback*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Notify(ULONG event, IUnknown* object) override {
    PairEvent raised{event, nullptr, 0};
    if (object != nullptr &&
        SUCCEEDED(object->QueryInterface(IID_ITdftSession, reinterpret_cast<void**>(&raised.session)))) {
      raised.rpCode = raised.session->GetRpCode();
      raised.session->Release();
    }
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_events.push_back(raised);
    }
    if (inEvent) inEvent(event, object);
    m_pulse.Bump();
    return S_OK;
  }

  // What the client does in its callback once the event is recorded (set before the events).
  std::function<void(ULONG event, IUnknown* object)> inEvent;

  HRESULT STDMETHODCALLTYPE Lock() override {
    m_sendLock.lock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    m_sendLock.unlock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG lock) override {
    if (lock != 0) m_sendLock.lock();
    const BYTE* bytes = static_cast<const BYTE*>(payload);
    PairPacket packet{*header, {}};
    if (bytes != nullptr) packet.payload.assign(bytes, bytes + header->PayloadLength);
    HRESULT hr = S_OK;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      hr = m_sendResult;
      if (hr == S_OK) m_sent.push_back(packet);
    }
    const bool gated = hr == S_OK && m_gate && m_gate(*header);
    if (hr == S_OK && m_peer != nullptr) m_peer->Enqueue(std::move(packet));
    if (gated) {
      std::unique_lock<std::mutex> hold(m_lock);
      m_gateChanged.wait(hold, [&] { return !m_gate || m_stopping; });
    }
    if (lock != 0) m_sendLock.unlock();
    m_pulse.Bump();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SendRaw(TDFT_PACKET_HEADER*, ULONG) override { return E_NOTIMPL; }

  void Start(ITdftReceiver* receiver, PairEnd* peer) {
    m_receiver = receiver;
    m_peer = peer;
    m_thread = std::thread([this] { Dispatch(); });
  }
  // Packets arriving later are dropped.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_gateChanged.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  // While held, arriving packets wait in the queue.
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_held = held;
    }
    m_queueChanged.notify_all();
  }
  // A send that `gate` picks has reached the peer but does not return until OpenGate.
  void GateSends(std::function<bool(const TDFT_PACKET_HEADER&)> gate) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_gate = std::move(gate);
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_gate = nullptr;
    }
    m_gateChanged.notify_all();
  }
  void FailSends(HRESULT result) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sendResult = result;
  }

  // Packets this end sent, all or those of one channel.
  std::vector<PairPacket> Sent(int channel = -1) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<PairPacket> sent;
    for (const PairPacket& packet : m_sent)
      if (channel < 0 || packet.header.Channel == channel) sent.push_back(packet);
    return sent;
  }
  // Cancel packets this end sent on a channel.
  size_t CancelsOn(BYTE channel) {
    size_t cancels = 0;
    for (const PairPacket& packet : Sent(channel)) cancels += (packet.header.OperationCode & TDFT_OP_CANCEL) != 0;
    return cancels;
  }
  std::vector<PairEvent> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  std::vector<PairEvent> EventsOf(ITdftSession* session) {
    std::vector<PairEvent> of;
    for (const PairEvent& event : Events())
      if (event.session == session) of.push_back(event);
    return of;
  }
  // Packets this end's dispatcher has handed to its connection.
  size_t Delivered() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_delivered;
  }

  // True once the session has `count` events.
  bool WaitForEvents(ITdftSession* session, size_t count) {
    return m_pulse.WaitUntil([&] { return EventsOf(session).size() >= count; });
  }
  // True once everything sent to this end so far has been handed to its connection.
  bool WaitForQuiet() {
    return m_pulse.WaitUntil([&] {
      std::lock_guard<std::mutex> hold(m_lock);
      return m_queue.empty() && !m_busy;
    });
  }

 private:
  void Enqueue(PairPacket packet) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_stopping) return;
      m_queue.push_back(std::move(packet));
    }
    m_queueChanged.notify_all();
  }
  void Dispatch() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (true) {
      m_queueChanged.wait(hold, [&] { return m_stopping || (!m_held && !m_queue.empty()); });
      if (m_stopping) return;
      PairPacket packet = std::move(m_queue.front());
      m_queue.pop_front();
      m_busy = true;
      hold.unlock();
      const ULONG size = static_cast<ULONG>(packet.payload.size());
      const ULONG first = size / 2;
      const BYTE* data = packet.payload.empty() ? nullptr : packet.payload.data();
      m_receiver->Receive(&packet.header, first != 0 ? data : nullptr, first, size != first ? data + first : nullptr,
                          size - first);
      hold.lock();
      m_busy = false;
      ++m_delivered;
      hold.unlock();
      m_pulse.Bump();
      hold.lock();
    }
  }

  std::mutex m_sendLock;  // the transmitter lock
  PairPulse& m_pulse;
  std::mutex m_lock;
  std::condition_variable m_queueChanged;
  std::condition_variable m_gateChanged;
  std::function<bool(const TDFT_PACKET_HEADER&)> m_gate;
  std::vector<PairPacket> m_sent;
  std::vector<PairEvent> m_events;
  std::deque<PairPacket> m_queue;
  ITdftReceiver* m_receiver = nullptr;
  PairEnd* m_peer = nullptr;
  std::thread m_thread;
  HRESULT m_sendResult = S_OK;
  size_t m_delivered = 0;
  bool m_held = false;
  bool m_busy = false;
  bool m_stopping = false;
};

// This computer's master connection and the peer's slave connection, joined. Both carry
// connection index 1, as the two ends of a link map them.
class SessionTestPair {
 public:
  static constexpr BYTE kIndex = 1;

  SessionTestPair() {
    CTdftMasterConnection::Create(&m_masterConnection, nullptr, &master, kIndex);
    CTdftSlaveConnection::Create(&m_slaveConnection, nullptr, &slave, kIndex);
    m_masterConnection->QueryInterface(IID_ITdftMasterConnection, reinterpret_cast<void**>(&connection));
    m_slaveConnection->QueryInterface(IID_ITdftSlaveConnection, reinterpret_cast<void**>(&peer));
    m_masterConnection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&masterReceiver));
    m_slaveConnection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_slaveReceiver));
    master.Start(masterReceiver, &slave);
    slave.Start(m_slaveReceiver, &master);
  }
  // Sessions are released before: their cancel packets reach the peer, then both ends stop.
  ~SessionTestPair() {
    master.Hold(false);
    slave.Hold(false);
    slave.WaitForQuiet();
    master.Stop();
    slave.Stop();
    peer->Release();
    m_slaveReceiver->Release();
    m_slaveConnection->Release();
    connection->Release();
    masterReceiver->Release();
    m_masterConnection->Release();
  }

  bool WaitUntil(const std::function<bool()>& done) { return pulse.WaitUntil(done); }
  // The jobs the peer is running (any opcode).
  ULONG PeerJobs() {
    ITdftJobEnumeration* jobs = nullptr;
    if (FAILED(peer->EnumerateJobs(&jobs, ~0u))) return ~0u;
    const ULONG count = jobs->GetCount();
    jobs->Release();
    return count;
  }
  // A response as if the peer had sent it, handed to the master connection on the calling thread
  // in the two pieces given.
  void Inject(const TDFT_PACKET_HEADER& header, const void* data1, ULONG size1, const void* data2 = nullptr,
              ULONG size2 = 0) {
    masterReceiver->Receive(&header, data1, size1, data2, size2);
  }

  PairPulse pulse;
  PairEnd master{pulse};  // this computer's end: its sent packets are the requests and cancels
  PairEnd slave{pulse};   // the peer's end: its sent packets are the responses
  ITdftMasterConnection* connection = nullptr;
  ITdftSlaveConnection* peer = nullptr;
  ITdftReceiver* masterReceiver = nullptr;

 private:
  ITdftConnection* m_masterConnection = nullptr;
  ITdftConnection* m_slaveConnection = nullptr;
  ITdftReceiver* m_slaveReceiver = nullptr;
};

}  // namespace tdft_test
