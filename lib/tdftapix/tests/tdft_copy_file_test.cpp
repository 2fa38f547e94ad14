// The local file of a copy: a source that changes underneath, a replacement that cannot finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/tdftapix/tdft_copy_file.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;

class TdftCopyFile : public platform::win32::testing::TempDrives {};

// Another program truncates the file being sent (the host does not keep to share modes): the
// chunk the file no longer holds fails, through a buffer or a mapping, rather than going out as
// zeros or short.
TEST_F(TdftCopyFile, ASourceThatShrinksFailsTheChunkItNoLongerHolds) {
  const struct {
    ULONGLONG size;
    ULONGLONG shrunkTo;
    int goodChunks;  // chunks read before the file shrinks
  } cases[] = {
      {100, 50, 0}, {100, 0, 0}, {0x400001, 0x200000, 0}, {0x400001, 0x400000, 1}, {0x800000, 0x600000, 1},
  };
  for (const auto& c : cases) {
    WriteHost(C("source"), std::string(c.size, 'x'));
    TdftCopySource source;
    TDFT_FILE_INFO info = {};
    ASSERT_EQ(source.Open(u"C:\\source", 0, info), ERROR_SUCCESS);
    const BYTE* data = nullptr;
    ULONG size = 0;
    for (int i = 0; i < c.goodChunks; ++i) ASSERT_TRUE(source.Next(&data, &size)) << c.size;
    fs::resize_file(C("source"), c.shrunkTo);
    EXPECT_FALSE(source.Next(&data, &size)) << c.size << " to " << c.shrunkTo;
  }
}

// The original is held open by another handle when the finished copy would replace it: the copy
// fails with the sharing violation, the original keeps its bytes and attributes, and the
// temporary file is gone.
TEST_F(TdftCopyFile, AReplacementThatCannotBeMovedOverLeavesTheOriginal) {
  for (const DWORD attributes : {DWORD{0}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    WriteHost(D("taken"), "original");
    ASSERT_TRUE(SetFileAttributesW(u"D:\\taken", attributes));
    TdftCopyTarget target;
    ASSERT_EQ(target.Create(u"D:\\taken", TDFT_COPY_OVERWRITE), ERROR_SUCCESS);
    ASSERT_EQ(target.Write("new", 3), ERROR_SUCCESS);
    HANDLE held = CreateFileW(u"D:\\taken", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TDFT_FILE_INFO info = {};
    EXPECT_EQ(target.Commit(info), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(ReadHost(D("taken")), "original");
    EXPECT_EQ(GetFileAttributesW(u"D:\\taken"), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
    EXPECT_EQ(std::distance(fs::directory_iterator(D("")), fs::directory_iterator()), 1);
    SetFileAttributesW(u"D:\\taken", 0);
  }
}

}  // namespace
