// The receive path on arbitrary bytes: units from the stream go through the scheduler, whose
// header check and routing must hand a connection only well-formed packets.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/tdftapix/tdft_packet_scheduler.h"
#include "lib/tdftapix/tests/transport_test_support.h"

namespace {

// A small receive buffer, so that the size limit is within the fuzzer's reach.
constexpr ULONGLONG kReceiveLimit = 64 * 1024;

class CheckingConnection final : public ITdftReceiver {
 public:
  TDFT_TEST_UNKNOWN()
  HRESULT CheckHeader(const TDFT_PACKET_HEADER*) override { return S_OK; }
  HRESULT Receive(const TDFT_PACKET_HEADER* h, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override {
    const ULONGLONG total = TdftPacketLength(*h);
    if (h->Magic != TDFT_PACKET_MAGIC || h->ConnectionIndex >= TDFT_CONNECTION_COUNT ||
        (h->OperationCode & TDFT_OPCODE_MASK) == TDFT_OP_INVALID || total % TDFT_PACKET_UNIT != 0 ||
        total > kReceiveLimit || size1 != h->PayloadLength || (size1 != 0) != (data1 != nullptr) ||
        data2 != nullptr || size2 != 0) {
      std::abort();
    }
    volatile BYTE sink = 0;
    for (ULONG i = 0; i < size1; ++i) sink = sink ^ static_cast<const BYTE*>(data1)[i];  // every byte readable
    return S_OK;
  }
};

class FuzzLink final : public ITdftReceiver {
 public:
  TDFT_TEST_UNKNOWN()
  HRESULT CheckHeader(const TDFT_PACKET_HEADER* header) override {
    return TdftCheckPacketHeader(header, kReceiveLimit);
  }
  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override {
    TdftRoutePacket(routes, header, data1, size1, data2, size2);
    return S_OK;
  }
  CheckingConnection connection;
  ITdftReceiver* routes[TDFT_CONNECTION_COUNT] = {&connection, &connection, &connection};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzLink link;
  static ITdftPacketScheduler* scheduler = [] {
    ITdftPacketScheduler* s = nullptr;
    if (FAILED(CTdftPacketScheduler::Create(&s, nullptr, &link)) || FAILED(s->Start())) std::abort();
    return s;
  }();
  tdft_test::StreamSocket socket;
  socket.stream.assign(data, data + size);
  std::vector<BYTE> unit;
  while (socket.NextUnit(unit)) {
    TdftDeliverUnit(scheduler, &socket, unit.data(), static_cast<ULONG>(unit.size()));
  }
  return 0;
}
