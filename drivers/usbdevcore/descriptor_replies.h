// The replies to GET_DESCRIPTOR, chosen from the client's descriptor set, the library's string
// copies and its own BOS set, cut to what the descriptor states and to the request's wLength. It
// touches no register: a SETUP packet from the wire is looked up here and nowhere beyond these
// descriptors.
#pragma once

#include "library_extension.h"

typedef struct _UDEV_REPLY {
  const VOID* Buffer;
  ULONG Length;
} UDEV_REPLY, *PUDEV_REPLY;

// FALSE for a descriptor type or index the device does not have (the request stalls).
bool ChooseDescriptorReply(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply);
// A reply is never longer than the host asked for.
VOID LimitReplyToRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply);
