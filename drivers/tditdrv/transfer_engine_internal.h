// The engine's records, shared by its parts: creation and node lists (transfer_engine.cpp), the
// channel's thread and handle (engine_channel.cpp), queueing for the peer and for the inject
// client (engine_queues.cpp), the send thread (send_thread.cpp) and the receive thread
// (receive_thread.cpp).
#pragma once

#include "transfer_engine.h"

// The most bytes of entries one node holds.
constexpr ULONG TDIT_NODE_AREA = 1008;

typedef struct _TDIT_ENTRY_NODE {
  LIST_ENTRY Links;
  PVOID Request;  // the inject client's read request (channel 0)
  UCHAR Entries[TDIT_NODE_AREA];
  UCHAR EntryCount;
  USHORT ByteCount;
} TDIT_ENTRY_NODE, *PTDIT_ENTRY_NODE;

typedef struct _TDIT_LOCAL_NODE {
  LIST_ENTRY Links;
  UCHAR Entry[TDIT_NODE_AREA];
  BOOLEAN InUse;
} TDIT_LOCAL_NODE, *PTDIT_LOCAL_NODE;

struct _TDIT_CHANNEL {
  LIST_ENTRY FreeNodes;
  LIST_ENTRY WorkQueue;  // channel 1: entry nodes for the peer; channel 0: read requests
  volatile LONG WorkCount;
  LIST_ENTRY FreeLocal;
  LIST_ENTRY LocalQueue;
  volatile LONG LocalCount;
  KSPIN_LOCK NodeLock;
  KSPIN_LOCK LocalLock;
  KMUTEX OpenMutex;
  KMUTEX ClientMutex;
  HANDLE File;
  PFILE_OBJECT FileObject;
  PDEVICE_OBJECT Device;
  IO_STATUS_BLOCK Io;
  PKEVENT CompletionEvent;
  HANDLE CompletionHandle;
  PVOID Thread;
  KEVENT StopEvent;
  KEVENT QueueEvent;
  KEVENT LocalEvent;
  PVOID ClientContext;
  TDIT_CLIENT_CALLBACKS Callbacks;
  KSPIN_LOCK ClientLock;       // guards the context, the callbacks and the count of calls
  LONG ClientCalls;            // callbacks into the client running now
  KEVENT ClientIdle;           // set when the last running call ends
  PUCHAR Buffer;
  ULONG BufferSize;
  ULONG UnitSize;
  ULONG Index;
  USHORT LargestVariablePayload;
  UCHAR MaxNumVariableDescriptors;
  UCHAR MaxNumConstDescriptors;
  volatile LONG Running;
  BOOLEAN Connected;
  UCHAR Sequence;
  PTDIT_LINK_ENGINE Engine;
};

struct _TDIT_LINK_ENGINE {
  TDIT_CHANNEL Channels[2];
  TDIT_ENGINE_LIMITS Limits;
  KSPIN_LOCK StateLock;  // guards Peer and the hello flags
  TDIT_PEER_STATE Peer;
  BOOLEAN VariableDescriptor;
  UCHAR OwnDisableFilterMask;
  volatile LONG HelloPending;
  volatile LONG AnswerPending;
  TDIT_LINK_EVENT LinkEvent;
  PVOID LinkEventContext;
};

// Nodes from the free list, else from the pool (zeroed); null when the pool is exhausted.
PTDIT_ENTRY_NODE TditTakeNode(PTDIT_CHANNEL channel);
// Moves every node of `nodes` to the channel's free list.
VOID TditReturnNodes(PTDIT_CHANNEL channel, PLIST_ENTRY nodes);
PTDIT_LOCAL_NODE TditTakeLocalNode(PTDIT_CHANNEL channel);
VOID TditReturnLocalNodes(PTDIT_CHANNEL channel, PLIST_ENTRY nodes);
VOID TditSignalLinkEvent(PTDIT_LINK_ENGINE engine, ULONG index);

// The client's context and callbacks, held for one call: a client is forgotten only after every
// held call has ended. FALSE (nothing held) when the channel has no client.
typedef struct _TDIT_CLIENT_CALL {
  PVOID Context;
  TDIT_CLIENT_CALLBACKS Callbacks;
} TDIT_CLIENT_CALL;
BOOLEAN TditHoldClient(PTDIT_CHANNEL channel, TDIT_CLIENT_CALL* call);
VOID TditReleaseClient(PTDIT_CHANNEL channel);

KSTART_ROUTINE TditSendThread;
KSTART_ROUTINE TditReceiveThread;
// Waits `milliseconds` of the platform clock.
VOID TditSleep(ULONG milliseconds);
