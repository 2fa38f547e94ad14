// The file types of the remote list: the shell asked once per extension on a booted computer, whole
// extensions as keys, and no icon handle kept.
#include "programs/common/file_type_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/shell32/file_info_control.h"
#include "platform/win32/user32/gui_resources.h"
#include "testkit/booted_computer.h"

namespace {

class FileTypes : public ::testing::Test {
 protected:
  FileTypes() : computer_(std::vector<tdlink::testing::BuiltProgram>{}) {}
  tdlink::testing::BootedComputer computer_;
};

TEST_F(FileTypes, TheShellIsAskedOncePerExtensionWithNoHandleKept) {
  ULONG before = platform::win32::shell32::FileInfoCallCount();
  FILE_TYPE_INFO text = GetFileTypeInfo(u".txt", u"C:\\remote\\a.txt");
  FILE_TYPE_INFO again = GetFileTypeInfo(u".TXT", u"C:\\remote\\B.TXT");
  EXPECT_EQ(platform::win32::shell32::FileInfoCallCount() - before, 1u);
  EXPECT_EQ(std::u16string(text.TypeName), u"Text Document");
  EXPECT_EQ(again.IconIndex, text.IconIndex);
  EXPECT_EQ(again.Next, nullptr);

  // Extensions are whole keys: ".conf" and ".config" are two types.
  FILE_TYPE_INFO conf = GetFileTypeInfo(u".conf", u"a.conf");
  FILE_TYPE_INFO config = GetFileTypeInfo(u".config", u"a.config");
  EXPECT_EQ(std::u16string(conf.TypeName), u"CONF File");
  EXPECT_EQ(std::u16string(config.TypeName), u"CONFIG File");

  // One too long for the cache's field is answered every time and never cut.
  std::u16string longExtension = u"." + std::u16string(40, u'q');
  std::u16string longPath = u"a" + longExtension;
  before = platform::win32::shell32::FileInfoCallCount();
  GetFileTypeInfo(longExtension.c_str(), longPath.c_str());
  GetFileTypeInfo(longExtension.c_str(), longPath.c_str());
  EXPECT_EQ(platform::win32::shell32::FileInfoCallCount() - before, 2u);

  DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < 5000; ++i) {
    std::string digits = std::to_string(i);
    std::u16string extension = u".x" + std::u16string(digits.begin(), digits.end());
    GetFileTypeInfo(extension.c_str(), (u"f" + extension).c_str());
  }
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore);
}

}  // namespace
