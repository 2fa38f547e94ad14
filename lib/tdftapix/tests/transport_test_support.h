// Test doubles for the packet path: a transport that serves reads from a byte stream and records
// writes, and a link whose receiver checks headers and routes packets to recording connections.
// Free of GoogleTest so that the fuzz target uses them too.
#pragma once

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "lib/tdftapix/tdft_packet_framing.h"
#include "testkit/test_pattern.h"

namespace tdft_test {

// Every IUnknown slot of a test double that lives on the test's stack.
#define TDFT_TEST_UNKNOWN()                                     \
  HRESULT QueryInterface(REFIID, void** ppv) override {         \
    *ppv = nullptr;                                             \
    return E_NOINTERFACE;                                       \
  }                                                             \
  ULONG AddRef() override { return 1; }                         \
  ULONG Release() override { return 1; }

// Reads come from `stream` (a read past its end moves what is left); writes are recorded, and the
// write numbered `shortWrite` (from 0) moves one byte less than asked.
class StreamSocket final : public ITdftSocket {
 public:
  TDFT_TEST_UNKNOWN()
  ULONG GetSpeed() override { return 480; }
  HRESULT Start(ITdftSocketCallback*, BYTE) override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT IoControl(ULONG, void*, ULONG, void*, ULONG) override { return E_NOTIMPL; }
  ULONG Write(const void* data, ULONG length) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const ULONG moved = writes.size() == shortWrite ? length - 1 : length;
    writes.push_back(Written{data, length});
    const BYTE* bytes = static_cast<const BYTE*>(data);
    written.insert(written.end(), bytes, bytes + moved);
    return moved;
  }
  ULONG Read(void* buffer, ULONG length) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t left = stream.size() - position;
    const ULONG moved = static_cast<ULONG>(left < length ? left : length);
    std::memcpy(buffer, stream.data() + position, moved);
    position += moved;
    return moved;
  }
  // The next unit of the stream (a short one at its end), or false at the end.
  bool NextUnit(std::vector<BYTE>& unit) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (position >= stream.size()) return false;
    const size_t size = stream.size() - position < TDFT_PACKET_UNIT ? stream.size() - position : TDFT_PACKET_UNIT;
    unit.assign(stream.begin() + static_cast<ptrdiff_t>(position),
                stream.begin() + static_cast<ptrdiff_t>(position + size));
    position += size;
    return true;
  }

  struct Written {
    const void* data;
    ULONG length;
  };
  std::vector<BYTE> stream;
  size_t position = 0;
  std::vector<Written> writes;
  std::vector<BYTE> written;
  size_t shortWrite = static_cast<size_t>(-1);

 private:
  std::mutex m_lock;
};

struct ReceivedPacket {
  TDFT_PACKET_HEADER header;
  std::vector<BYTE> payload;
};

// A connection that records what reaches it; `onReceive` runs first, on the dispatcher thread.
class RecordingConnection final : public ITdftReceiver {
 public:
  TDFT_TEST_UNKNOWN()
  HRESULT CheckHeader(const TDFT_PACKET_HEADER*) override { return S_OK; }
  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void*, ULONG) override {
    if (onReceive) onReceive(*header);
    std::lock_guard<std::mutex> hold(m_lock);
    const BYTE* bytes = static_cast<const BYTE*>(data1);
    packets.push_back(ReceivedPacket{*header, std::vector<BYTE>(bytes, bytes + (bytes != nullptr ? size1 : 0))});
    m_changed.notify_all();
    return S_OK;
  }
  // True once `count` packets arrived, false when the deadline passed first.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return packets.size() >= count; });
  }
  std::vector<ReceivedPacket> Packets() {
    std::lock_guard<std::mutex> hold(m_lock);
    return packets;
  }

  std::function<void(const TDFT_PACKET_HEADER&)> onReceive;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<ReceivedPacket> packets;
};

// The receiving side of a link: headers checked against its receive buffer, packets routed.
class TestLink final : public ITdftReceiver {
 public:
  static constexpr ULONGLONG kReceiveBuffer = 16u << 20;

  explicit TestLink(ULONGLONG receiveLimit = kReceiveBuffer) : m_limit(receiveLimit) {}
  TDFT_TEST_UNKNOWN()
  HRESULT CheckHeader(const TDFT_PACKET_HEADER* header) override { return TdftCheckPacketHeader(header, m_limit); }
  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override {
    TdftRoutePacket(routes, header, data1, size1, data2, size2);
    return S_OK;
  }

  RecordingConnection connections[TDFT_CONNECTION_COUNT];
  ITdftReceiver* routes[TDFT_CONNECTION_COUNT] = {&connections[0], &connections[1], &connections[2]};

 private:
  ULONGLONG m_limit;
};

inline TDFT_PACKET_HEADER Header(BYTE connection, BYTE opcode, ULONG payloadLength, ULONGLONG parameter = 0) {
  TDFT_PACKET_HEADER h{};
  h.Magic = TDFT_PACKET_MAGIC;
  h.ConnectionIndex = connection;
  h.OperationCode = opcode;
  h.Parameter = parameter;
  h.PayloadLength = payloadLength;
  h.PadLength = TdftPadLength(payloadLength);
  return h;
}

// The packet as it travels: header, payload, pad zeros (the header's pad length, in any case).
inline std::vector<BYTE> Wire(const TDFT_PACKET_HEADER& h, const std::vector<BYTE>& payload) {
  std::vector<BYTE> bytes(sizeof(h));
  std::memcpy(bytes.data(), &h, sizeof(h));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.resize(bytes.size() + h.PadLength, 0);
  return bytes;
}

using tdlink::testing::Pattern;

}  // namespace tdft_test
