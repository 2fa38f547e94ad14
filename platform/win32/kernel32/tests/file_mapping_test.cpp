#include "platform/win32/kernel32/file_mapping.h"

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

class Mapping : public testing::TempDrives {
 protected:
  HANDLE OpenForReading(const char16_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  static std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
  }
};

TEST_F(Mapping, ViewsSurviveTheFileShrinking) {
  const std::string content = Pattern(3 * kAllocationGranularity);
  WriteHost(C("big.bin"), content);
  HANDLE file = OpenForReading(u"C:\\big.bin");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const char* first = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kAllocationGranularity));
  ASSERT_NE(first, nullptr);

  ASSERT_EQ(truncate(C("big.bin").c_str(), 10), 0);  // another program cuts the file short

  EXPECT_EQ(std::string(first, kAllocationGranularity), content.substr(0, kAllocationGranularity));
  const char* later = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, kAllocationGranularity, 0));
  ASSERT_NE(later, nullptr);
  // Reading past the new end gives zeros instead of a fault.
  EXPECT_EQ(std::string(later, 2 * kAllocationGranularity), std::string(2 * kAllocationGranularity, '\0'));
  Close(mapping);
  Close(file);
  EXPECT_EQ(first[25], 'z');  // views outlive their handles
  EXPECT_TRUE(UnmapViewOfFile(first));
  EXPECT_TRUE(UnmapViewOfFile(later));
}

TEST_F(Mapping, Refusals) {
  WriteHost(C("f.bin"), Pattern(100));
  WriteHost(C("empty.bin"), "");
  HANDLE file = OpenForReading(u"C:\\f.bin");
  HANDLE empty = OpenForReading(u"C:\\empty.bin");
  HANDLE writeOnly = CreateFileW(u"C:\\f.bin", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  struct Case {
    HANDLE file;
    DWORD protect, sizeLow;
    DWORD error;
  } cases[] = {
      {empty, PAGE_READONLY, 0, ERROR_FILE_INVALID},     {file, PAGE_READONLY, 101, ERROR_NOT_ENOUGH_MEMORY},
      {file, PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER}, {writeOnly, PAGE_READONLY, 0, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.sizeLow, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  struct ViewCase {
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } views[] = {
      {FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {FILE_MAP_READ, 0, 101, ERROR_ACCESS_DENIED},
  };
  for (const ViewCase& v : views) {
    EXPECT_EQ(MapViewOfFile(mapping, v.access, 0, v.offset, v.bytes), nullptr);
    EXPECT_EQ(GetLastError(), v.error);
  }
  {
    ScopedVerifierCapture capture;
    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_TRUE(capture.Saw("UnmapViewOfFile"));
  }
  Close(mapping);
  Close(writeOnly);
  Close(empty);
  Close(file);
}

// Shared mappings (of the paging file), in the kernel's own process as the library tests run it.

// Whether the process may write `address`: the kernel's own check of the page's protection, which
// fails where a store would fault.
bool Writable(void* address) {
  char byte = *static_cast<volatile char*>(address);
  iovec local{&byte, 1};
  iovec remote{address, 1};
  return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == 1;
}

HANDLE CreateShared(DWORD protect, DWORD size, const char16_t* name) {
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

TEST(SharedMappings, NamesMeetInOneNamespaceAndGoWithTheLastHandleOrView) {
  const DWORD size = 2 * kAllocationGranularity;
  HANDLE created = CreateShared(PAGE_READWRITE, size, u"Local\\TdMapTest");
  ASSERT_NE(created, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Every prefix names the same object; the size of the existing one holds.
  HANDLE again = CreateShared(PAGE_READWRITE, 10, u"TdMapTest");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"Global\\TdMapTest");
  ASSERT_NE(opened, nullptr) << GetLastError();

  auto* whole = static_cast<char*>(MapViewOfFile(created, FILE_MAP_WRITE, 0, 0, 0));
  auto* second = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, kAllocationGranularity, 0));
  ASSERT_NE(whole, nullptr) << GetLastError();
  ASSERT_NE(second, nullptr) << GetLastError();
  EXPECT_EQ(std::string(whole, size), std::string(size, '\0'));  // zeroed at the start
  // The views are the same memory, not copies: a write shows in the other view at once.
  std::strcpy(whole + kAllocationGranularity, "first");
  EXPECT_STREQ(second, "first");
  std::strcpy(whole + kAllocationGranularity, "later");
  EXPECT_STREQ(second, "later");
  EXPECT_TRUE(FlushViewOfFile(second + 10, 1));

  // Other types of object do not share the name.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"TdMapTest"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"TdMapTestEvent");
  EXPECT_EQ(CreateShared(PAGE_READWRITE, 10, u"TdMapTestEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"TdMapTestEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));

  // With every handle closed the views still hold the mapping, its name and its memory.
  EXPECT_TRUE(CloseHandle(created));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(opened));
  HANDLE reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, u"TdMapTest");
  ASSERT_NE(reopened, nullptr) << GetLastError();
  EXPECT_TRUE(CloseHandle(reopened));
  EXPECT_STREQ(second, "later");
  EXPECT_TRUE(UnmapViewOfFile(whole));
  EXPECT_TRUE(UnmapViewOfFile(second));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"TdMapTest"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SharedMappings, Refusals) {
  struct CreateCase {
    DWORD protect, sizeHigh, sizeLow;
    const char16_t* name;
    DWORD error;
  } creates[] = {
      {PAGE_READWRITE, 0, 0, nullptr, ERROR_INVALID_PARAMETER},         // a paging-file mapping needs a size
      {0x40 /* PAGE_EXECUTE_READWRITE */, 0, 100, nullptr, ERROR_INVALID_PARAMETER},
      {PAGE_READWRITE | 0x4000000 /* SEC_RESERVE */, 0, 100, nullptr, ERROR_INVALID_PARAMETER},
      {PAGE_READWRITE, 0, 100, u"Local\\a\\b", ERROR_BAD_PATHNAME},
      {PAGE_READWRITE, 2, 0, nullptr, ERROR_NOT_ENOUGH_MEMORY},         // 8 GiB
  };
  for (const CreateCase& c : creates) {
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, c.protect, c.sizeHigh, c.sizeLow, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.protect << " " << c.sizeLow;
  }

  // A section whose end is in the middle of a page.
  const DWORD size = 2 * kAllocationGranularity + 100;
  HANDLE mapping = CreateShared(PAGE_READWRITE, size, u"TdMapRefusals");
  ASSERT_NE(mapping, nullptr);
  HANDLE readOnly = OpenFileMappingW(FILE_MAP_READ, FALSE, u"TdMapRefusals");
  ASSERT_NE(readOnly, nullptr);
  HANDLE readOnlySection = CreateShared(PAGE_READONLY, 100, nullptr);
  ASSERT_NE(readOnlySection, nullptr);
  struct ViewCase {
    HANDLE mapping;
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;  // ERROR_SUCCESS: the view maps
  } views[] = {
      {mapping, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {mapping, FILE_MAP_READ, 3 * kAllocationGranularity, 0, ERROR_ACCESS_DENIED},  // starts past the end
      {mapping, FILE_MAP_READ, 2 * kAllocationGranularity, 101, ERROR_ACCESS_DENIED},  // goes past the end
      {mapping, FILE_MAP_READ, 2 * kAllocationGranularity, 100, ERROR_SUCCESS},
      {mapping, FILE_MAP_ALL_ACCESS, 2 * kAllocationGranularity, 0, ERROR_SUCCESS},
      {mapping, FILE_MAP_COPY, 0, 0, ERROR_INVALID_PARAMETER},
      {mapping, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {readOnly, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {readOnlySection, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {readOnlySection, FILE_MAP_READ, 0, 0, ERROR_SUCCESS},
  };
  for (const ViewCase& v : views) {
    SCOPED_TRACE(::testing::Message() << "access " << v.access << " offset " << v.offset << " bytes " << v.bytes);
    char* view = static_cast<char*>(MapViewOfFile(v.mapping, v.access, 0, v.offset, v.bytes));
    if (v.error != ERROR_SUCCESS) {
      EXPECT_EQ(view, nullptr);
      EXPECT_EQ(GetLastError(), v.error);
      continue;
    }
    ASSERT_NE(view, nullptr) << GetLastError();
    EXPECT_EQ(view[99], 0);
    EXPECT_EQ(Writable(view), (v.access & FILE_MAP_WRITE) != 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
  char* view = static_cast<char*>(MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(Writable(view));  // a read-only handle's view faults on a write
  EXPECT_TRUE(UnmapViewOfFile(view));
  {
    ScopedVerifierCapture capture;
    EXPECT_FALSE(UnmapViewOfFile(view));  // once only
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_TRUE(capture.Saw("UnmapViewOfFile"));
  }
  int local = 0;
  EXPECT_FALSE(FlushViewOfFile(&local, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(CloseHandle(readOnlySection));
  EXPECT_TRUE(CloseHandle(readOnly));
  EXPECT_TRUE(CloseHandle(mapping));
}

}  // namespace
}  // namespace platform::win32
