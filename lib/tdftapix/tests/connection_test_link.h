// The link as a connection sees it, for connection tests: a transmitter that records every packet
// sent and a response callback that records every event raised (with the job's opcode and channel
// when the object is a job).
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "tdft_api.h"
#include "lib/tdftapix/tdft_connection.h"
#include "lib/tdftapix/tests/static_test_link.h"
#include "lib/tdftapix/tests/transport_test_support.h"

namespace tdft_test {

struct SentPacket {
  TDFT_PACKET_HEADER header;
  std::vector<BYTE> payload;
};

struct RaisedEvent {
  ULONG code;
  BYTE opcode;   // of the job, 0 for other objects
  BYTE channel;  // of the job
};

class ConnectionTestLink final : public StaticTestLink {
 public:
  HRESULT Notify(ULONG event, IUnknown* object) override {
    RaisedEvent raised{event, 0, 0};
    ITdftSessionContext* context = nullptr;
    if (object != nullptr && SUCCEEDED(object->QueryInterface(IID_ITdftSessionContext,
                                                              reinterpret_cast<void**>(&context)))) {
      ITdftJob* job = nullptr;
      if (SUCCEEDED(object->QueryInterface(IID_ITdftJob, reinterpret_cast<void**>(&job)))) {
        raised.opcode = job->GetOperationCode();
        job->Release();
      }
      raised.channel = context->GetChannel();
      context->Release();
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_events.push_back(raised);
    return S_OK;
  }

  HRESULT Lock() override {
    m_lock.lock();
    return S_OK;
  }
  HRESULT Unlock() override {
    m_lock.unlock();
    return S_OK;
  }
  HRESULT SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG) override {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (sendResult != S_OK) return sendResult;
    const BYTE* bytes = static_cast<const BYTE*>(payload);
    m_sent.push_back(SentPacket{*header, std::vector<BYTE>(bytes, bytes + (bytes != nullptr ? header->PayloadLength : 0))});
    return S_OK;
  }
  HRESULT SendRaw(TDFT_PACKET_HEADER*, ULONG) override { return E_NOTIMPL; }

  std::vector<SentPacket> TakeSent() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return std::move(m_sent);
  }
  std::vector<RaisedEvent> TakeEvents() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return std::move(m_events);
  }

  HRESULT sendResult = S_OK;

 private:
  std::recursive_mutex m_lock;
  std::vector<SentPacket> m_sent;
  std::vector<RaisedEvent> m_events;
};

inline TDFT_PACKET_HEADER Request(BYTE connection, BYTE channel, BYTE opcode, ULONG payloadLength,
                                  ULONGLONG parameter = 0) {
  TDFT_PACKET_HEADER h = Header(connection, opcode, payloadLength, parameter);
  h.Channel = channel;
  return h;
}

}  // namespace tdft_test
