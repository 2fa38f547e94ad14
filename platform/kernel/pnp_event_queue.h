// The kernel's side of user mode's Plug and Play event queues (pnp_syscalls.h): the device
// interface code posts interface events, the PnP manager posts handle events and asks the
// queries of a requested removal. Queues and their filters are kept here.
#pragma once

#include <string>
#include <vector>

#include "pnp_syscalls.h"

namespace platform::kernel::pnp {

// An interface was enabled (PnpEventInterfaceArrival) or disabled (PnpEventInterfaceRemoval).
void PostInterfaceEvent(PNP_USER_EVENT_KIND kind, const GUID& interfaceClass, const std::u16string& symbolicLink);

// A removal event for every handle filter on any of `devices` (instance ids), in that order.
void PostHandleEvents(PNP_USER_EVENT_KIND kind, const std::vector<std::u16string>& devices);

// Posts PnpEventHandleQueryRemove for every handle filter on `devices` and waits for the answers
// (see pnp_syscalls.h for the limit). True when any filter vetoed.
bool QueryRemoveOfHandles(const std::vector<std::u16string>& devices);

// How long a query waits for a queue's answer, in 100 ns units of platform time.
constexpr ULONGLONG kQueryAnswerLimit100ns = 30ull * 10000000ull;

}  // namespace platform::kernel::pnp
