// The section calls through a caller's memory: a view's call hands the caller the section's
// memory file and the view's number, and a view the caller cannot be told of holds nothing.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/process_syscalls.h"
#include "platform/kernel/section_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/syscall_adapter.h"
#include "platform/kernel/tests/program_caller.h"

namespace {

using namespace adapter_test;
using platform::kernel::CallerExtras;
using platform::kernel::CallerMemory;
using platform::kernel::TakeCallerExtras;
using N = platform::syscall_wire::Number;

constexpr SIZE_T kSize = 3 * platform::kernel::kSectionOffsetGranularity;

// NtMapViewOfSection's arguments on the wire.
std::vector<uint64_t> MapArguments(HANDLE section, uint64_t offset, uint64_t viewSize, ULONG protect) {
  return {Handle(section), Handle(NtCurrentProcess()), 0, 0, 0, offset, viewSize, ViewShare, 0, protect};
}

NTSTATUS OpenByName(CallerName& name, HANDLE* handle) {
  return NtOpenSection(handle, SECTION_MAP_READ, name.Local());
}

TEST(SectionSyscallAdaptersTest, AViewBringsTheSectionsMemoryAndItsNumberUnmapsIt) {
  CallerMemory self = Self();
  CallerName name(u"\\BaseNamedObjects\\TdAdapterSection");
  HANDLE section = nullptr;
  LARGE_INTEGER size;
  size.QuadPart = kSize;
  ASSERT_EQ(Call(self, N::NtCreateSection,
                 {Address(&section), SECTION_ALL_ACCESS, name.Attributes(), Address(&size), PAGE_READWRITE, SEC_COMMIT, 0}),
            STATUS_SUCCESS);
  LARGE_INTEGER offset;
  offset.QuadPart = platform::kernel::kSectionOffsetGranularity;
  SIZE_T viewSize = 0;
  ASSERT_EQ(Call(self, N::NtMapViewOfSection, MapArguments(section, Address(&offset), Address(&viewSize), PAGE_READWRITE)),
            STATUS_SUCCESS);
  EXPECT_EQ(viewSize, kSize - offset.QuadPart) << "size 0 is the rest of the section";
  CallerExtras extras = TakeCallerExtras();
  ASSERT_GE(extras.descriptor, 0);
  EXPECT_NE(extras.value, 0u);

  // The descriptor is the section's memory: what the caller writes through it, a view here sees.
  void* mapped = mmap(nullptr, viewSize, PROT_READ | PROT_WRITE, MAP_SHARED, extras.descriptor, offset.QuadPart);
  close(extras.descriptor);
  ASSERT_NE(mapped, MAP_FAILED);
  std::strcpy(static_cast<char*>(mapped), "through the descriptor");
  PVOID here = nullptr;
  SIZE_T hereSize = 0;
  ASSERT_EQ(NtMapViewOfSection(section, NtCurrentProcess(), &here, 0, 0, nullptr, &hereSize, ViewShare, 0,
                               PAGE_READONLY),
            STATUS_SUCCESS);
  EXPECT_STREQ(static_cast<const char*>(here) + offset.QuadPart, "through the descriptor");
  EXPECT_EQ(NtUnmapViewOfSection(NtCurrentProcess(), here), STATUS_SUCCESS);
  munmap(mapped, viewSize);

  // The view holds the section after its handle closes, until its number unmaps it, once.
  EXPECT_EQ(NtClose(section), STATUS_SUCCESS);
  HANDLE reopened = nullptr;
  ASSERT_EQ(OpenByName(name, &reopened), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(reopened), STATUS_SUCCESS);
  EXPECT_EQ(Call(self, N::NtUnmapViewOfSection, {Handle(NtCurrentProcess()), extras.value}), STATUS_SUCCESS);
  EXPECT_EQ(Call(self, N::NtUnmapViewOfSection, {Handle(NtCurrentProcess()), extras.value}), STATUS_NOT_MAPPED_VIEW);
  EXPECT_EQ(OpenByName(name, &reopened), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST(SectionSyscallAdaptersTest, MemoryTheCallerHasNotMappedFailsTheCallAndLeavesNoView) {
  CallerMemory self = Self();
  CallerName name(u"\\BaseNamedObjects\\TdAdapterSectionRefused");
  HANDLE section = nullptr;
  LARGE_INTEGER size;
  size.QuadPart = kSize;
  PageEdge unmapped(PROT_NONE);
  PageEdge readOnly(PROT_READ);
  EXPECT_EQ(Call(self, N::NtCreateSection,
                 {Address(&section), SECTION_ALL_ACCESS, name.Attributes(), unmapped.Start(), PAGE_READWRITE, 0, 0}),
            STATUS_ACCESS_VIOLATION);
  ASSERT_EQ(Call(self, N::NtCreateSection,
                 {Address(&section), SECTION_ALL_ACCESS, name.Attributes(), Address(&size), PAGE_READWRITE, 0, 0}),
            STATUS_SUCCESS);
  SIZE_T viewSize = 0;
  struct Case {
    uint64_t offset, viewSize, process;
    NTSTATUS status;
  } cases[] = {
      {0, readOnly.Start(), Handle(NtCurrentProcess()), STATUS_ACCESS_VIOLATION},  // the size cannot come back
      {unmapped.Start(), Address(&viewSize), Handle(NtCurrentProcess()), STATUS_ACCESS_VIOLATION},
      {0, 0, Handle(NtCurrentProcess()), STATUS_INVALID_PARAMETER},
      {0, Address(&viewSize), 0x1234, STATUS_INVALID_PARAMETER},  // another process's memory is not the caller's to map
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> args = MapArguments(section, c.offset, c.viewSize, PAGE_READWRITE);
    args[1] = c.process;
    EXPECT_EQ(Call(self, N::NtMapViewOfSection, args), c.status) << c.offset << " " << c.viewSize;
    EXPECT_EQ(TakeCallerExtras().descriptor, -1) << "nothing goes to a caller whose call failed";
  }
  EXPECT_EQ(Call(self, N::NtUnmapViewOfSection, {Handle(NtCurrentProcess()), 0x5A5A}), STATUS_NOT_MAPPED_VIEW);
  // No view was left behind: the name goes with the handle.
  EXPECT_EQ(NtClose(section), STATUS_SUCCESS);
  HANDLE reopened = nullptr;
  EXPECT_EQ(OpenByName(name, &reopened), STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
