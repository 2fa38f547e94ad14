// Feeds arbitrary bytes to the cable's frame parser and message decoder. Every frame that decodes
// must re-encode to exactly its own bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/hw/cable/cable_wire.h"

using namespace platform::cable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FrameParser parser;
  size_t at = 0;
  // Arrives in uneven pieces, as a stream does.
  while (at < size) {
    size_t piece = std::min<size_t>(size - at, 1 + (data[at] % 61));
    auto tail = parser.Tail(piece);
    std::memcpy(tail.data(), data + at, piece);
    parser.Commit(piece);
    at += piece;
    while (auto frame = parser.Next()) {
      auto message = DecodeMessage(frame->type, frame->body);
      if (!message) continue;
      std::vector<uint8_t> again;
      EncodeMessage(again, *message, frame->body);
      if (again.size() != kFrameHeaderBytes + frame->body.size() ||
          again[4] != frame->type ||
          std::memcmp(again.data() + kFrameHeaderBytes, frame->body.data(), frame->body.size()) != 0)
        std::abort();
    }
    if (parser.Failed()) break;
  }
  return 0;
}
