// Command 5 of the control conversation: the 17-byte payload with which a computer in link mode 2
// announces one of its monitors (followed on the channel by the monitor's TdDisplayDescriptor), and
// the detach that takes the announcement back.
#pragma once

#include <windows.h>

#include "tdap_message.h"

#pragma pack(push, 1)
struct TdRemoteDisplayAttach {
  BYTE kind;  // 1 attach
  USHORT descriptorLength;
  USHORT zero;
  USHORT width, height, bitsPerPixel;
  BYTE refresh;
  BYTE displayNumber;  // n of the monitor's "\\.\DISPLAY<n>" on the announcing computer
  SHORT x, y;          // on the announcing computer's desktop
};
#pragma pack(pop)
static_assert(sizeof(TdRemoteDisplayAttach) == 17);

namespace tdap {

constexpr BYTE kRemoteDisplayDetachKind = 0;
constexpr BYTE kRemoteDisplayAttachKind = 1;
constexpr ULONG kRemoteDisplayPayloadLength = sizeof(TdRemoteDisplayAttach);

// The message that goes before the descriptor.
TdstMessage MakeRemoteDisplayAttach(const TdRemoteDisplayAttach& attach);
// The message that takes display `displayId` back.
TdstMessage MakeRemoteDisplayDetach(ULONG displayId);

// The attach payload of a received message (its payload bytes from offset 24).
TdRemoteDisplayAttach ReadRemoteDisplayAttach(const BYTE* payload);

}  // namespace tdap
