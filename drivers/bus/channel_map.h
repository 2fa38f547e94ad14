// The link's channels: the file name opened behind the device interface chooses one, and each
// data channel is a pair of USB pipes to the peer.
//
//   id 0            no name, or a name that is no channel: a device-wide handle
//   id 1 to 4       "\DmaSet0" to "\DmaSet3": the data channels 0 to 3
//   id 0xF000 + nn  "\DISP" and two characters nn: display slot nn
//
// Names are compared upper-cased. ParseChannelName gives kNoChannel for a name that is none.
#pragma once

#include "drivers/bus/bus_device.h"

constexpr ULONG kNoChannel = 0xFFFF;
constexpr ULONG kDisplayChannelBase = 0xF000;
constexpr ULONG kFirstDataChannel = 1;
constexpr ULONG kLastDataChannel = 4;

ULONG ParseChannelName(PCUNICODE_STRING fileName);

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
