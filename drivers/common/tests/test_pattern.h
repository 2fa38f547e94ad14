// The byte pattern the link tests write and check: reproducible from its seed, different for
// every seed, so a piece delivered twice, out of order or on the wrong channel does not match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tdlink::testing {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

}  // namespace tdlink::testing
