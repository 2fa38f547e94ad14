// The user-mode handle table of one process. Every HANDLE that kernel32, advapi32, setupapi and
// ws2_32 hand out is an entry here: files, find handles, change notifications, events, mutexes,
// semaphores, threads, device files. Handle values are multiples of 4 that are never reused
// within a process, so a stale or doubly closed handle is always caught. A handle for a kernel
// object takes the value of the process's kernel handle (InsertAt), as on Windows, where the two
// are one: a driver given that value in a request resolves it in the caller's process. The
// table's own values start at kFirstOwnHandle, above any value the kernel hands a process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "../../base/windows_types.h"

namespace platform::win32 {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
  // Short type name for messages ("file", "event", "thread").
  virtual const char* TypeName() const = 0;
  // Called by CloseHandle when this handle (not necessarily the object's last reference) closes.
  virtual void OnHandleClosed() {}
};

class HandleTable {
 public:
  static constexpr ULONG_PTR kFirstOwnHandle = 0x40000000;

  static HANDLE Insert(std::shared_ptr<HandleObject> object);
  // Inserts `object` as `value` (a kernel handle of this process); null when that value is not a
  // kernel handle value or is taken already.
  static HANDLE InsertAt(HANDLE value, std::shared_ptr<HandleObject> object);
  // The object behind `handle`, or null when the handle is not open (no verifier failure: many
  // APIs answer ERROR_INVALID_HANDLE for that).
  static std::shared_ptr<HandleObject> Lookup(HANDLE handle);
  // The object if it is open and of type T, else null.
  template <class T>
  static std::shared_ptr<T> Get(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
  }
  // Closes one handle. A handle that is not open (never opened, or closed already) is a verifier
  // failure and answers false.
  static bool Close(HANDLE handle);
  // A second handle for the same object.
  static HANDLE Duplicate(HANDLE handle);
  static std::size_t OpenCount();
};

}  // namespace platform::win32
