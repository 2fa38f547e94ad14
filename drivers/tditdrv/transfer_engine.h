// The input link engine: two channels over one link's data channel 3. Channel 1 queues entries
// for the peer and sends them, coalesced, from its send thread; channel 0 reads the peer's packets
// on its receive thread, carries out control messages and hands input entries, and entries queued
// locally, to the inject client's read requests one at a time. A client registers on a channel
// with its context and four callbacks.
#pragma once

#include <wdm.h>

#include "tdit_packet.h"

typedef struct _TDIT_LINK_ENGINE TDIT_LINK_ENGINE, *PTDIT_LINK_ENGINE;

typedef struct _TDIT_CLIENT_CALLBACKS {
  TDIT_CLIENT_NOTIFY Notify;
  TDIT_CLIENT_DELIVER Deliver;
  TDIT_CLIENT_HOT_KEY HotKey;
  TDIT_CLIENT_RESET Reset;
} TDIT_CLIENT_CALLBACKS;

// The Parameters values the engine is made from, as read (the caller's defaults where absent).
typedef struct _TDIT_ENGINE_SETTINGS {
  ULONG PhysicalPacketSize;
  ULONG MaxVariablePaddingSize;
  ULONG MaxNumVariableDescriptors;
  ULONG MaxNumConstDescriptors;
  ULONG VariableDescriptor;
  ULONG DisableFilterMask;
} TDIT_ENGINE_SETTINGS;

// What the engine makes of them; `Valid` is false when no engine can be made from them.
typedef struct _TDIT_ENGINE_LIMITS {
  BOOLEAN Valid;
  ULONG PhysicalPacketSize;
  USHORT LargestVariablePayload;
  UCHAR MaxNumVariableDescriptors;
  UCHAR MaxNumConstDescriptors;
} TDIT_ENGINE_LIMITS;

// Events the engine raises for the service: 1 peer side changed, 2 peer input, 4 peer touch mask,
// and the peer's LED flags arrived (TDIT_LINK_EVENT_LEDS; the flags are in TditPeerState).
typedef VOID (*TDIT_LINK_EVENT)(PVOID context, ULONG index);
constexpr ULONG TDIT_LINK_EVENT_LEDS = 0x21;

// What the engine learnt from the peer and of the link, for the service.
typedef struct _TDIT_PEER_STATE {
  BOOLEAN PeerHelloAccepted;
  BOOLEAN VariableEntriesInUse;
  UCHAR PeerDisableFilterMask;
  USHORT LedFlags;
  ULONG PeerSide;
  ULONG PeerEdgeState;
  ULONG64 PeerTouchMask;
} TDIT_PEER_STATE;

// One local key as user mode hands it: kind 4 is a scan code.
typedef struct _TDIT_KEY_RECORD {
  UCHAR Kind;
  UCHAR BreakFlag;
  USHORT Zero;
  USHORT Code;
  USHORT Zero2;
} TDIT_KEY_RECORD;
static_assert(sizeof(TDIT_KEY_RECORD) == 8);

extern "C" {

// The defaults of the settings that follow from `physicalPacketSize`.
VOID TditDefaultSettings(ULONG physicalPacketSize, TDIT_ENGINE_SETTINGS* settings);
TDIT_ENGINE_LIMITS TditEngineLimits(const TDIT_ENGINE_SETTINGS* settings);

// Null when the settings give no engine or the pool is exhausted. `linkEvent` may be null.
PTDIT_LINK_ENGINE TditCreateEngine(const TDIT_ENGINE_SETTINGS* settings, TDIT_LINK_EVENT linkEvent,
                                   PVOID linkEventContext);
// After TditStopEngine.
VOID TditFreeEngine(PTDIT_LINK_ENGINE engine);

// `linkPath` is the user-mode path "\\?\...\DmaSet3" in ANSI.
NTSTATUS TditStartEngine(PTDIT_LINK_ENGINE engine, PCSTR linkPath);
VOID TditStopEngine(PTDIT_LINK_ENGINE engine);

PTDIT_CHANNEL TditEngineChannel(PTDIT_LINK_ENGINE engine, ULONG index);
// Registers (or replaces) the client of a channel; a null context is refused.
NTSTATUS NTAPI TditRegisterClient(PTDIT_CHANNEL channel, PVOID context, const TDIT_CLIENT_CALLBACKS* callbacks);
// Resets the channel, then forgets its client.
VOID TditUnregisterClient(PTDIT_CHANNEL channel);

NTSTATUS TditSend(PTDIT_LINK_ENGINE engine, const TDIT_SEND_DESCRIPTOR* descriptor);
NTSTATUS TditSubmitRead(PTDIT_LINK_ENGINE engine, const TDIT_READ_DESCRIPTOR* descriptor);
NTSTATUS TditCancelRead(PTDIT_LINK_ENGINE engine, const TDIT_READ_DESCRIPTOR* descriptor);
NTSTATUS TditQueueLocalKeys(PTDIT_LINK_ENGINE engine, const TDIT_KEY_RECORD* keys, ULONG count);
NTSTATUS TditQueueLocalTouch(PTDIT_LINK_ENGINE engine, const VOID* frame, ULONG size);
VOID TditResetChannel(PTDIT_CHANNEL channel);
// After the three modes were written; `referenceMouseMode` is the mouse mode the change started from.
VOID TditModeChange(PTDIT_LINK_ENGINE engine, ULONG keyboard, ULONG mouse, ULONG touch, ULONG referenceMouseMode);

TDIT_PEER_STATE TditPeerState(PTDIT_LINK_ENGINE engine);
// The side where the peer sits, as set on this computer; TRUE when it changed.
BOOLEAN TditSetPeerSide(PTDIT_LINK_ENGINE engine, ULONG side);
VOID TditClearPeerEdgeState(PTDIT_LINK_ENGINE engine);
// The context registered on the channel (null without a client).
PVOID TditChannelClientContext(PTDIT_CHANNEL channel);
// Hands a hot-key request to the capture client; STATUS_SUCCESS with `*reached` FALSE when it has
// no hot-key callback.
NTSTATUS TditHandHotKeyToClient(PTDIT_LINK_ENGINE engine, PVOID request, BOOLEAN* reached);
}
