#include "caller_memory.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <new>
#include <optional>

#include "kernel_handles_control.h"
#include "sliced_copy.h"

namespace platform::kernel {
namespace {

// process_vm_readv/writev move at most this much per call on some kernels; larger ranges go in
// steps.
constexpr size_t kStep = 1u << 30;

bool MoveInOneThread(pid_t process, uint64_t address, void* local, size_t length, bool toCaller) {
  auto* bytes = static_cast<unsigned char*>(local);
  while (length != 0) {
    size_t step = length < kStep ? length : kStep;
    iovec here{bytes, step};
    iovec there{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), step};
    ssize_t moved = toCaller ? process_vm_writev(process, &here, 1, &there, 1, 0)
                             : process_vm_readv(process, &here, 1, &there, 1, 0);
    if (moved <= 0) return false;
    bytes += moved;
    address += static_cast<uint64_t>(moved);
    length -= static_cast<size_t>(moved);
  }
  return true;
}

bool Move(pid_t process, uint64_t address, void* local, size_t length, bool toCaller) {
  auto* bytes = static_cast<unsigned char*>(local);
  return SlicedCopy::Run(length, [&](size_t offset, size_t sliceLength) {
    return MoveInOneThread(process, address + offset, bytes + offset, sliceLength, toCaller);
  });
}

constexpr uint64_t kPage = 4096;
// Up to this many pages, a probe for writing copies the range out and back; a larger range is
// checked in the memory map.
constexpr size_t kPagesProbedOneByOne = 16;

// The kernel's query of the mapping that holds one address (an ioctl on /proc/<pid>/maps, Linux
// 6.11 and later). Older system headers do not declare it, so its record is spelled out here.
struct MappingQuery {
  uint64_t size;
  uint64_t queryFlags;
  uint64_t queryAddress;
  uint64_t start;
  uint64_t end;
  uint64_t flags;
  uint64_t pageSize;
  uint64_t offset;
  uint64_t inode;
  uint32_t deviceMajor;
  uint32_t deviceMinor;
  uint32_t nameSize;
  uint32_t buildIdSize;
  uint64_t nameAddress;
  uint64_t buildIdAddress;
};
constexpr unsigned long kQueryMapping = _IOWR('f', 17, MappingQuery);
constexpr uint64_t kMappingReadable = 0x1;
constexpr uint64_t kMappingWritable = 0x2;

// Whether [begin, end) lies in readable and writable mappings of `process`, asked of the kernel
// mapping by mapping: far cheaper than reading the whole map as text, which costs a program's
// read of megabytes a tenth of a millisecond or more. Nothing when the kernel does not answer
// such queries.
std::optional<bool> QueriedWritable(pid_t process, uint64_t begin, uint64_t end) {
  const int maps = ::open(("/proc/" + std::to_string(process) + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
  if (maps < 0) return std::nullopt;
  std::optional<bool> writable = true;
  for (uint64_t covered = begin; covered < end;) {
    MappingQuery query{};
    query.size = sizeof query;
    query.queryAddress = covered;  // no flags: the mapping that holds the address, or ENOENT
    if (::ioctl(maps, kQueryMapping, &query) != 0) {
      writable = errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
      break;
    }
    const uint64_t needed = kMappingReadable | kMappingWritable;
    if (query.start > covered || query.end <= covered || (query.flags & needed) != needed) {
      writable = false;
      break;
    }
    covered = query.end;
  }
  ::close(maps);
  return writable;
}

// Whether [begin, end) lies in mappings of `process` that are readable and writable, one after
// the other without a gap.
bool MappedWritable(pid_t process, uint64_t begin, uint64_t end) {
  if (std::optional<bool> queried = QueriedWritable(process, begin, end)) return *queried;
  std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
  std::string line;
  uint64_t covered = begin;
  while (covered < end && std::getline(maps, line)) {
    unsigned long long start = 0, stop = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &stop, permissions) != 3) return false;
    if (stop <= covered) continue;
    if (start > covered || permissions[0] != 'r' || permissions[1] != 'w') return false;
    covered = stop;
  }
  return covered >= end;
}

// The owner of a program's staging buffers: the process and when it started (the 22nd field of
// its stat line, after the command name in parentheses, which may hold anything); nobody when that
// cannot be read.
StagingPool::Owner OwnerOf(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  size_t name = line.rfind(')');
  if (name == std::string::npos) return {};
  unsigned long long started = 0;
  // After the name: state (field 3) ... starttime (field 22).
  if (std::sscanf(line.c_str() + name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &started) != 1)
    return {};
  return StagingPool::Owner{process, started};
}

}  // namespace

bool CallerMemory::Read(uint64_t address, void* into, size_t length) const {
  if (length == 0) return true;
  if (address == 0 || address + length < address) return false;
  return Move(process_, address, into, length, false);
}

bool CallerMemory::Probe(uint64_t address, size_t length) const {
  if (length == 0) return true;
  if (address == 0 || address + length < address) return false;
  constexpr size_t kBatch = 512;  // well within IOV_MAX
  unsigned char sink[kBatch];
  iovec here[kBatch], there[kBatch];
  uint64_t end = address + length;
  for (uint64_t at = address; at < end;) {
    size_t count = 0;
    for (; count < kBatch && at < end; ++count, at = (at & ~(kPage - 1)) + kPage) {
      here[count] = iovec{&sink[count], 1};
      there[count] = iovec{reinterpret_cast<void*>(static_cast<uintptr_t>(at)), 1};
    }
    if (process_vm_readv(process_, here, count, there, count, 0) != static_cast<ssize_t>(count)) return false;
  }
  return true;
}

bool CallerMemory::ProbeWritable(uint64_t address, size_t length) const {
  if (length == 0) return true;
  if (address == 0 || address + length < address) return false;
  if (length > kPagesProbedOneByOne * kPage) return MappedWritable(process_, address, address + length);
  // Writing back what is there tells a writable buffer; what it holds is the request's until it ends.
  unsigned char bytes[kPagesProbedOneByOne * kPage];
  return Read(address, bytes, length) && Write(address, bytes, length);
}

bool CallerMemory::Write(uint64_t address, const void* from, size_t length) const {
  if (length == 0) return true;
  if (address == 0 || address + length < address) return false;
  return Move(process_, address, const_cast<void*>(from), length, true);
}

NTSTATUS CallerUnicodeString::Load(const CallerMemory& caller, uint64_t address) {
  present_ = address != 0;
  if (!present_) return STATUS_SUCCESS;
  UNICODE_STRING theirs{};
  if (!caller.ReadValue(address, &theirs)) return STATUS_ACCESS_VIOLATION;
  if (theirs.Length > theirs.MaximumLength || theirs.Length % sizeof(WCHAR) != 0) return STATUS_INVALID_PARAMETER;
  text_.assign(theirs.Length / sizeof(WCHAR), u'\0');
  if (theirs.Length != 0 && !caller.Read(reinterpret_cast<uintptr_t>(theirs.Buffer), text_.data(), theirs.Length))
    return STATUS_ACCESS_VIOLATION;
  string_.Buffer = text_.empty() ? nullptr : text_.data();
  string_.Length = theirs.Length;
  string_.MaximumLength = theirs.Length;
  return STATUS_SUCCESS;
}

NTSTATUS CallerHandleOut::Deliver(const CallerMemory& caller, NTSTATUS status) {
  if (!NT_SUCCESS(status) || Get() == nullptr) return status;
  NTSTATUS stored = out_.StoreBack(caller);
  if (NT_SUCCESS(stored)) return status;
  CloseHandle(*Get(), UserMode);
  return stored;
}

NTSTATUS CallerText::Load(const CallerMemory& caller, uint64_t address, size_t limit) {
  present_ = address != 0;
  text_.clear();
  if (!present_) return STATUS_SUCCESS;
  static const uint64_t kPage = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const size_t wantedBytes = limit * sizeof(WCHAR);
  std::vector<unsigned char> bytes;
  while (bytes.size() < wantedBytes) {
    uint64_t at = address + bytes.size();
    size_t step = static_cast<size_t>(kPage - at % kPage);
    if (step > wantedBytes - bytes.size()) step = wantedBytes - bytes.size();
    size_t before = bytes.size();
    bytes.resize(before + step);
    if (!caller.Read(at, bytes.data() + before, step)) return STATUS_ACCESS_VIOLATION;
    // The units complete so far, from the first one this step touched: is the NUL among them?
    for (size_t unit = before / sizeof(WCHAR); unit < bytes.size() / sizeof(WCHAR); ++unit) {
      WCHAR c;
      std::memcpy(&c, bytes.data() + unit * sizeof(WCHAR), sizeof(WCHAR));
      if (c == 0) return STATUS_SUCCESS;
      text_.push_back(c);
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS CallerObjectAttributes::Load(const CallerMemory& caller, uint64_t address) {
  present_ = address != 0;
  if (!present_) return STATUS_SUCCESS;
  OBJECT_ATTRIBUTES theirs{};
  if (!caller.ReadValue(address, &theirs)) return STATUS_ACCESS_VIOLATION;
  NTSTATUS status = name_.Load(caller, reinterpret_cast<uintptr_t>(theirs.ObjectName));
  if (!NT_SUCCESS(status)) return status;
  attributes_.Length = sizeof(OBJECT_ATTRIBUTES);
  attributes_.RootDirectory = theirs.RootDirectory;
  attributes_.ObjectName = name_.Get();
  attributes_.Attributes = theirs.Attributes;
  return STATUS_SUCCESS;
}

NTSTATUS CallerBuffer::Allocate(const CallerMemory& caller, uint64_t address, size_t length) {
  address_ = address;
  length_ = 0;
  if (address == 0) return STATUS_SUCCESS;
  // A length the program made up must not take the kernel's memory: the I/O manager could not
  // allocate such a buffer either.
  if (length > kMaxCallerBuffer) return STATUS_INSUFFICIENT_RESOURCES;
  // A large copy starts at the caller's offset in its page: the kernel copies into a program's
  // pages several times slower when the two ranges do not share their page offsets. (Pooled
  // buffers begin on a page; smaller ones are copied in one go at any offset.)
  const bool pooled = length >= StagingPool::kPooledFrom;
  offset_ = pooled ? static_cast<size_t>(address % kPage) : 0;
  bytes_ = StagingPool::Take(length + offset_, pooled ? OwnerOf(caller.Process()) : StagingPool::Owner{}, &clean_);
  if (!pooled) clean_ = false;
  if (bytes_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  length_ = length;
  return STATUS_SUCCESS;
}

NTSTATUS CallerBuffer::Load(const CallerMemory& caller, uint64_t address, size_t length) {
  NTSTATUS status = Allocate(caller, address, length);
  if (!NT_SUCCESS(status) || address == 0) return status;
  return caller.Read(address, Bytes(), length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

NTSTATUS CallerBuffer::LoadForOutput(const CallerMemory& caller, uint64_t address, size_t length) {
  NTSTATUS status = Allocate(caller, address, length);
  if (!NT_SUCCESS(status) || address == 0) return status;
  // Zeroed: what a driver claims to have written but did not must not show the kernel's memory,
  // nor another program's. A buffer that served this program alone holds nothing it may not see;
  // any other is cleared whole and is this program's from then on.
  if (!clean_) {
    StagingPool::Clear(bytes_);
    clean_ = true;
  }
  return caller.ProbeWritable(address, length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

NTSTATUS CallerBuffer::LoadInPlace(const CallerMemory& caller, uint64_t address, size_t length, bool forOutput) {
  if (unsigned char* view = caller.SharedView(address, length)) {
    address_ = address;
    length_ = length;
    inPlace_ = view;
    return STATUS_SUCCESS;
  }
  return forOutput ? LoadForOutput(caller, address, length) : Load(caller, address, length);
}

NTSTATUS CallerBuffer::StoreBack(const CallerMemory& caller, size_t length) const {
  if (address_ == 0 || length == 0 || inPlace_ != nullptr) return STATUS_SUCCESS;
  if (length > length_) length = length_;
  return caller.Write(address_, Bytes(), length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

}  // namespace platform::kernel
