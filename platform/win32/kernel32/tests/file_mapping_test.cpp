#include "platform/win32/kernel32/file_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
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

}  // namespace
}  // namespace platform::win32
