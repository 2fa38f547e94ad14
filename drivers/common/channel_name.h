// The link's channel names, the same on both sides of the link: the file name opened behind a link
// device interface chooses a channel, kept as the handle's id.
//
//   id 0            no name, or a name that is no channel: a device-wide handle
//   id 1 to 4       "\DmaSet0" to "\DmaSet3": the data channels 0 to 3
//   id 0xF000 + nn  "\DISP" and two characters nn: display slot nn
//
// Names are compared upper-cased.
#pragma once

#include <wdm.h>

constexpr ULONG kNoChannel = 0xFFFF;
constexpr ULONG kDisplayChannelBase = 0xF000;
constexpr ULONG kFirstDataChannel = 1;
constexpr ULONG kLastDataChannel = 4;

// The channel `fileName` names; kNoChannel for a name that is none (also an empty one and one
// longer than 64 bytes). The two characters behind "\DISP" need not be digits: they are taken as
// ones, and a name that stops short reads NULs there, so that such a name gives an id that no
// display slot has.
ULONG ParseChannelName(PCUNICODE_STRING fileName);

// The id a handle opened with `fileName` keeps: its channel, or 0 (a device-wide handle) for a name
// that is no channel.
inline ULONG HandleChannelOf(PCUNICODE_STRING fileName) {
  ULONG channel = ParseChannelName(fileName);
  return channel == kNoChannel ? 0 : channel;
}
