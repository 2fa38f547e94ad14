// The input link engine: two channels over one link's data channel 3. Channel 1 queues entries
// for the peer and sends them, coalesced, from its send thread; channel 0 reads the peer's packets
// on its receive thread, carries out control messages and hands input entries, and entries queued
// locally, to the inject client's read requests one at a time. A client registers on a channel
// with its context and four callbacks.
#pragma once

#include <wdm.h>

#include "tdit_packet.h"

typedef struct _TDIT_CHANNEL TDIT_CHANNEL, *PTDIT_CHANNEL;
typedef struct _TDIT_LINK_ENGINE TDIT_LINK_ENGINE, *PTDIT_LINK_ENGINE;

constexpr ULONG TDIT_INJECT_CHANNEL = 0;
constexpr ULONG TDIT_CAPTURE_CHANNEL = 1;
constexpr LONG TDIT_QUEUE_LIMIT = 128;

typedef struct _TDIT_SEND_DESCRIPTOR {
  ULONG Version;  // 1
  ULONG Size;     // sizeof(TDIT_SEND_DESCRIPTOR)
  PVOID Data;
  ULONG DataSize;
  UCHAR MessageType;
} TDIT_SEND_DESCRIPTOR, *PTDIT_SEND_DESCRIPTOR;
#ifdef _WIN64
static_assert(sizeof(TDIT_SEND_DESCRIPTOR) == 24);
#else
static_assert(sizeof(TDIT_SEND_DESCRIPTOR) == 20 && offsetof(TDIT_SEND_DESCRIPTOR, DataSize) == 12);
#endif

typedef struct _TDIT_READ_DESCRIPTOR {
  ULONG Version;  // 0
  ULONG Size;     // 16
  PVOID Request;
} TDIT_READ_DESCRIPTOR, *PTDIT_READ_DESCRIPTOR;
static_assert(sizeof(TDIT_READ_DESCRIPTOR) == 16);

typedef struct _TDIT_DELIVERY_DESCRIPTOR {
  ULONG Version;  // 0
  ULONG Size;     // 24; 0 in a reset delivery
  PVOID Request;
  PTDIT_ENTRY Entry;  // null in a reset delivery
} TDIT_DELIVERY_DESCRIPTOR, *PTDIT_DELIVERY_DESCRIPTOR;
static_assert(sizeof(TDIT_DELIVERY_DESCRIPTOR) == 24);

// Notify types and operations.
constexpr ULONG TDIT_NOTIFY_LED_FLAGS = 1;
constexpr ULONG TDIT_NOTIFY_ONE_MODE = 2;
constexpr ULONG TDIT_NOTIFY_THREE_MODES = 3;
constexpr ULONG TDIT_NOTIFY_GET = 1;
constexpr ULONG TDIT_NOTIFY_SET = 2;

typedef NTSTATUS (*TDIT_CLIENT_NOTIFY)(PTDIT_CHANNEL channel, PVOID context, ULONG type, ULONG operation, PVOID data,
                                       ULONG size);
// A delivery that does not succeed did not take the entry: it goes to the next read request.
typedef NTSTATUS (*TDIT_CLIENT_DELIVER)(PTDIT_CHANNEL channel, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor);
typedef NTSTATUS (*TDIT_CLIENT_HOT_KEY)(PTDIT_CHANNEL channel, PVOID context, PVOID request, PVOID requestContext);
typedef NTSTATUS (*TDIT_CLIENT_RESET)(PTDIT_CHANNEL channel, PVOID context);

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

// Events the engine raises for the service: 1 peer side changed, 2 peer input, 4 peer touch mask.
typedef VOID (*TDIT_LINK_EVENT)(PVOID context, ULONG index);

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
NTSTATUS TditRegisterClient(PTDIT_CHANNEL channel, PVOID context, const TDIT_CLIENT_CALLBACKS* callbacks);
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
}
