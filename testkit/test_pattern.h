// The byte pattern that tests of links, channels, sockets and transfers write and check:
// reproducible from its seed, different for every seed and along the buffer (it does not repeat
// every 256 bytes), so a piece delivered twice, out of order or on the wrong channel does not
// match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tdlink::testing {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

}  // namespace tdlink::testing
