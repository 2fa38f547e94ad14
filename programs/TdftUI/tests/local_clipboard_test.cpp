// The file list sent for files copied on this computer: the folder walk and its payload, read back
// as the peer reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programs/TdftUI/clipboard_payload.h"
#include "programs/TdftUI/local_clipboard.h"
#include "testkit/temp_drives.h"

namespace {

class LocalClipboardTest : public platform::win32::testing::TempDrives {};

TEST_F(LocalClipboardTest, AFolderSendsOneDescriptorForItselfAndEveryEntryBelowWithFullPaths) {
  std::filesystem::create_directories(C("docs/tree/inner"));
  WriteHost(C("docs/tree/a.txt"), "12345");
  WriteHost(C("docs/tree/inner/b.txt"), "xy");
  WriteHost(C("docs/top.txt"), "t");
  const std::vector<BYTE> payload = BuildFileListPayload({u"C:\\docs\\tree", u"C:\\docs\\top.txt"});
  const ReceivedClipboard list = ReadClipboardPayload(payload.data(), static_cast<ULONG>(payload.size()));
  ASSERT_EQ(list.kind, ReceivedClipboard::kFileList);
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(list.baseFolder)), u"C:\\docs");
  std::vector<std::u16string> names;
  ULONGLONG bytes = 0;
  for (const FILEDESCRIPTORW& descriptor : list.descriptors) {
    names.emplace_back(descriptor.cFileName);
    EXPECT_EQ(descriptor.dwFlags, 0x44u);
    bytes += descriptor.nFileSizeLow;
  }
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.front(), u"C:\\docs\\tree");
  EXPECT_EQ(names.back(), u"C:\\docs\\top.txt");
  EXPECT_NE(std::find(names.begin(), names.end(), u"C:\\docs\\tree\\inner\\b.txt"), names.end());
  EXPECT_EQ(bytes, 5u + 2u + 1u);
  // The folder's own entries follow it before the next listed path.
  const auto inner = std::find(names.begin(), names.end(), u"C:\\docs\\tree\\inner");
  const auto below = std::find(names.begin(), names.end(), u"C:\\docs\\tree\\inner\\b.txt");
  EXPECT_LT(inner, below);
}

}  // namespace
