// A device interface as tests and the two computers' user mode reach it through the kernel's
// system calls: the arrivals and removals of one interface class in order, whether an interface
// is enabled, and an open of it (followed by a channel name such as "\DmaSet2").
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/syscall.h"

namespace tdlink::testing {

struct InterfaceEvent {
  ULONG kind = 0;       // PnpEventInterfaceArrival or PnpEventInterfaceRemoval
  std::u16string name;  // the interface's symbolic link name "\??\..."

  bool Arrival() const { return kind == PnpEventInterfaceArrival; }
};

// A Plug and Play event queue that hears the interfaces of one class.
class InterfaceEventQueue {
 public:
  explicit InterfaceEventQueue(const GUID& interfaceClass);
  ~InterfaceEventQueue();
  InterfaceEventQueue(const InterfaceEventQueue&) = delete;
  InterfaceEventQueue& operator=(const InterfaceEventQueue&) = delete;

  // False when the queue or its filter could not be made (then no event comes).
  bool Listening() const { return queue_ != 0; }
  // Takes the next event, waiting at most `timeout` (as NtGetPlugPlayEvent's: a negative value is
  // relative, zero takes only one already waiting); STATUS_TIMEOUT when none came.
  NTSTATUS Next(LARGE_INTEGER timeout, InterfaceEvent* event);
  // True when no event is waiting now (one that is, is taken).
  bool NoneWaiting();

 private:
  ULONG queue_ = 0;
};

// Whether the interface `name` is registered and enabled.
bool InterfaceEnabled(const std::u16string& name);

// Opens `path` (an interface's name, followed by a channel or not) for reading and writing, shared,
// as a user-mode handle.
NTSTATUS OpenInterface(const std::u16string& path, HANDLE* file);

}  // namespace tdlink::testing
