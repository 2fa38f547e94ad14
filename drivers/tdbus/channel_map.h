// The link's channels on this side: each data channel (named as drivers/common/channel_name.h
// says) is a pair of USB pipes to the peer.
#pragma once

#include "bus_device.h"
#include "channel_name.h"

// One direction of a data channel.
struct CHANNEL_PIPE {
  BUS_PIPE_SLOT slot;
  ULONG endpointIndex;  // endpoint number minus one
};
// The pipe of data channel `channel` (1 to 4) in the direction `read`.
CHANNEL_PIPE ChannelPipe(ULONG channel, bool read);

// The ErrorCode bit of an endpoint index: 1 << (2n - 1) for endpoint number n.
inline LONG EndpointErrorBit(ULONG endpointIndex) { return 1L << (2 * (endpointIndex + 1) - 1); }
constexpr LONG kReadFailedBit = 0x400;
constexpr LONG kWriteFailedBit = 0x800;
