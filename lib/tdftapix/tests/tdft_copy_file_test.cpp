// The local file of a copy: a source that changes underneath, a replacement that cannot finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/tdftapix/tdft_copy_file.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;

class TdftCopyFile : public platform::win32::testing::TempDrives {};

std::string Pattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
  return bytes;
}

// Every chunk of a source, in order, as the sender takes them; false when one failed.
bool ReadAll(TdftCopySource& source, std::string& read, std::vector<ULONG>& sizes) {
  const BYTE* data = nullptr;
  ULONG size = 0;
  while (source.Remaining() != 0) {
    if (!source.Next(&data, &size)) return false;
    read.append(reinterpret_cast<const char*>(data), size);
    sizes.push_back(size);
  }
  return !source.Next(&data, &size);
}

// A file of several chunks is read one chunk ahead of the sender: the chunks still come whole and
// in order, none past the byte limit, and a source closed midway stops its read-ahead.
TEST_F(TdftCopyFile, ChunksReadAheadComeInOrderUpToTheLimit) {
  const struct {
    size_t size;
    ULONGLONG limit;
    std::vector<ULONG> chunks;
  } cases[] = {
      {0x3FFFFF, 0, {0x3FFFFF}},
      {0x400001, 0, {TDFT_CHUNK_SIZE, 1}},
      {0xA00000, 0, {TDFT_CHUNK_SIZE, TDFT_CHUNK_SIZE, 0x200000}},
      {0xA00000, 0x500000, {TDFT_CHUNK_SIZE, 0x100000}},
  };
  for (const auto& c : cases) {
    const std::string content = Pattern(c.size);
    WriteHost(C("source"), content);
    TdftCopySource source;
    TDFT_FILE_INFO info = {};
    ASSERT_EQ(source.Open(u"C:\\source", c.limit, info), ERROR_SUCCESS);
    std::string read;
    std::vector<ULONG> sizes;
    EXPECT_TRUE(ReadAll(source, read, sizes)) << c.size;
    EXPECT_EQ(sizes, c.chunks) << c.size;
    EXPECT_TRUE(read == content.substr(0, read.size()) && read.size() == info.Size) << c.size;
  }
  TdftCopySource source;
  TDFT_FILE_INFO info = {};
  ASSERT_EQ(source.Open(u"C:\\source", 0, info), ERROR_SUCCESS);
  const BYTE* data = nullptr;
  ULONG size = 0;
  ASSERT_TRUE(source.Next(&data, &size));
  source.Close();
  EXPECT_FALSE(source.Next(&data, &size));
}

// Another program truncates the file being sent (the host does not keep to share modes): the
// chunk the file no longer holds when it is read fails, rather than going out as zeros or short;
// the chunks before it are sent whole.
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
    // Shrunk before the first read: a chunk read ahead may be read the moment the one before it
    // is taken.
    fs::resize_file(C("source"), c.shrunkTo);
    const BYTE* data = nullptr;
    ULONG size = 0;
    for (int i = 0; i < c.goodChunks; ++i) ASSERT_TRUE(source.Next(&data, &size)) << c.size;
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
