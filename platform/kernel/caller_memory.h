// The memory of the program a system call came from. A program process's pointers mean nothing in
// the kernel process: what they point to is read and written here, directly in the program's
// address space, as the call's own copies. A read or write that touches memory the program has not
// mapped fails, and the call with it, with STATUS_ACCESS_VIOLATION. Memory the program shares with
// the kernel (program_shared_memory.h) is reached in place instead.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_types.h"
#include "object_manager.h"
#include "program_shared_memory.h"
#include "staging_pool.h"

namespace platform::kernel {

class CallerMemory {
 public:
  explicit CallerMemory(pid_t process, std::shared_ptr<const ProgramSharedMemory> shared = nullptr)
      : process_(process), shared_(std::move(shared)) {}

  pid_t Process() const { return process_; }
  // The kernel's view of [address, address + length) when all of it lies in memory the program
  // shares with the kernel (null otherwise): a request may work on it in place.
  unsigned char* SharedView(uint64_t address, size_t length) const {
    return shared_ != nullptr ? shared_->Translate(address, length) : nullptr;
  }

  // False when some byte of the range is not mapped in the caller (or the caller has gone).
  // Probe looks at one byte of each page only.
  bool Probe(uint64_t address, size_t length) const;
  // False unless the whole range is mapped readable and writable in the caller. Large ranges are
  // checked against the caller's memory map: page by page costs a request of megabytes more than
  // its copy.
  bool ProbeWritable(uint64_t address, size_t length) const;
  bool Read(uint64_t address, void* into, size_t length) const;
  bool Write(uint64_t address, const void* from, size_t length) const;

  template <typename T>
  bool ReadValue(uint64_t address, T* value) const {
    return Read(address, value, sizeof(T));
  }
  template <typename T>
  bool WriteValue(uint64_t address, const T& value) const {
    return Write(address, &value, sizeof(T));
  }

 private:
  pid_t process_;
  std::shared_ptr<const ProgramSharedMemory> shared_;  // kept while a request may still use it
};

// A caller's UNICODE_STRING and its text, copied into the kernel process. Get() is null when the
// caller passed none.
class CallerUnicodeString {
 public:
  // STATUS_ACCESS_VIOLATION when the structure or its text is not mapped; STATUS_INVALID_PARAMETER
  // for a Length past MaximumLength or an odd one.
  NTSTATUS Load(const CallerMemory& caller, uint64_t address);
  PUNICODE_STRING Get() { return present_ ? &string_ : nullptr; }

 private:
  bool present_ = false;
  std::u16string text_;
  UNICODE_STRING string_{};
};

// A caller's OBJECT_ATTRIBUTES with its name, copied into the kernel process; the security
// descriptor and quality of service are not carried (nothing in the kernel reads them).
class CallerObjectAttributes {
 public:
  NTSTATUS Load(const CallerMemory& caller, uint64_t address);
  POBJECT_ATTRIBUTES Get() { return present_ ? &attributes_ : nullptr; }

 private:
  bool present_ = false;
  CallerUnicodeString name_;
  OBJECT_ATTRIBUTES attributes_{};
};

// A buffer of the caller copied in for the call and, for the parts the call wrote, copied back.
// Get() is null when the caller passed a null pointer (the call itself then decides what that
// means).
class CallerBuffer {
 public:
  // The most one call copies in; a longer buffer fails with STATUS_INSUFFICIENT_RESOURCES.
  static constexpr size_t kMaxCallerBuffer = 256u << 20;

  // Copies `length` bytes in from `address`; a buffer the call only writes is read all the same,
  // which tells that it is mapped.
  NTSTATUS Load(const CallerMemory& caller, uint64_t address, size_t length);
  // A buffer the call only writes (a read's): its pages are looked at, not copied in.
  NTSTATUS LoadForOutput(const CallerMemory& caller, uint64_t address, size_t length);
  // A read's (`forOutput`) or write's buffer: used in place when it lies in memory the program
  // shares with the kernel (nothing is copied either way, and StoreBack has nothing to do), else
  // as LoadForOutput or Load.
  NTSTATUS LoadInPlace(const CallerMemory& caller, uint64_t address, size_t length, bool forOutput);
  void* Get() { return address_ == 0 ? nullptr : length_ == 0 ? static_cast<void*>(&empty_) : Bytes(); }
  uint64_t CallerAddress() const { return address_; }
  size_t Length() const { return length_; }
  // Writes the first `length` bytes back to the caller.
  NTSTATUS StoreBack(const CallerMemory& caller, size_t length) const;

 private:
  uint64_t address_ = 0;
  NTSTATUS Allocate(const CallerMemory& caller, uint64_t address, size_t length);
  unsigned char* Bytes() const { return inPlace_ != nullptr ? inPlace_ : bytes_.get() + offset_; }

  StagingPool::Buffer bytes_;
  size_t offset_ = 0;  // where the copy begins in bytes_
  bool clean_ = false;  // bytes_ holds zeros and what this caller's requests left, nothing else
  size_t length_ = 0;
  unsigned char* inPlace_ = nullptr;  // the kernel's view of the caller's own buffer, when shared
  unsigned char empty_ = 0;  // what a zero-length buffer points at: never null when theirs was not
};

// One value the call writes through a caller's pointer (a handle, a length, a status block):
// Get() is null when the caller passed a null pointer.
template <typename T>
class CallerOut {
 public:
  explicit CallerOut(uint64_t address) : address_(address) {}
  T* Get() { return address_ == 0 ? nullptr : &value_; }
  const T& Value() const { return value_; }
  // Before a call whose effect a failed store would leave behind (a key created, an event taken
  // from a queue): STATUS_ACCESS_VIOLATION when the value could not be stored (not mapped, or not
  // writable). The check writes back what is there.
  NTSTATUS Probe(const CallerMemory& caller) const {
    if (address_ == 0) return STATUS_SUCCESS;
    T current;
    bool writable = caller.ReadValue(address_, &current) && caller.WriteValue(address_, current);
    return writable ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
  }
  // Stores the value back when the caller gave a pointer; a pointer that is not mapped fails.
  NTSTATUS StoreBack(const CallerMemory& caller) const {
    if (address_ == 0) return STATUS_SUCCESS;
    return caller.WriteValue(address_, value_) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
  }

 private:
  uint64_t address_;
  T value_{};
};

// A caller's NUL-terminated UTF-16 string, read up to its NUL or `limit` units, whichever comes
// first (a string without a NUL in that many comes in as those units). It is read page by page, so
// a string that ends just before memory that is not mapped reads whole. Get() is null when the
// caller passed none, else the copy, NUL-terminated.
class CallerText {
 public:
  // STATUS_ACCESS_VIOLATION when a unit before the end is not mapped.
  NTSTATUS Load(const CallerMemory& caller, uint64_t address, size_t limit);
  const WCHAR* Get() const { return present_ ? text_.c_str() : nullptr; }

 private:
  bool present_ = false;
  std::u16string text_;
};

// Before a call: STATUS_SUCCESS when every value can be stored, else STATUS_ACCESS_VIOLATION.
template <typename... Outs>
NTSTATUS ProbeAll(const CallerMemory& caller, const Outs&... outs) {
  bool writable = (NT_SUCCESS(outs.Probe(caller)) && ...);
  return writable ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

// After a call: a failure as it is; on success every value goes back, and the call's status
// stands unless a store failed (STATUS_ACCESS_VIOLATION).
template <typename... Outs>
NTSTATUS StoreBackOnSuccess(const CallerMemory& caller, NTSTATUS status, const Outs&... outs) {
  if (!NT_SUCCESS(status)) return status;
  bool stored = (NT_SUCCESS(outs.StoreBack(caller)) && ...);
  return stored ? status : STATUS_ACCESS_VIOLATION;
}

// A handle the call opens for the caller. Deliver stores it back when the call gave one (on
// success, STATUS_OBJECT_NAME_EXISTS included); a handle that cannot be stored is closed again, so
// that nothing leaks, and the call fails with STATUS_ACCESS_VIOLATION.
class CallerHandleOut {
 public:
  explicit CallerHandleOut(uint64_t address) : out_(address) {}
  PHANDLE Get() { return out_.Get(); }
  NTSTATUS Probe(const CallerMemory& caller) const { return out_.Probe(caller); }
  NTSTATUS Deliver(const CallerMemory& caller, NTSTATUS status);

 private:
  CallerOut<HANDLE> out_;
};

// One value the call reads through a caller's pointer (a time-out, a byte offset).
template <typename T>
class CallerIn {
 public:
  NTSTATUS Load(const CallerMemory& caller, uint64_t address) {
    present_ = address != 0;
    if (!present_) return STATUS_SUCCESS;
    return caller.ReadValue(address, &value_) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
  }
  T* Get() { return present_ ? &value_ : nullptr; }

 private:
  bool present_ = false;
  T value_{};
};

}  // namespace platform::kernel
