// Test fixture: drives C: and D: mapped to fresh temporary folders, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/handle_table.h"

namespace platform::win32::testing {

class TempDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tdlink-drives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "c");
    std::filesystem::create_directories(root_ / "d");
    DriveMap::Set({{'C', root_ / "c"}, {'D', root_ / "d"}});
  }
  void TearDown() override {
    DriveMap::Set({});
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Host path of a path on C: given with forward slashes ("a/b.txt").
  std::filesystem::path C(const std::string& relative) const { return root_ / "c" / relative; }
  std::filesystem::path D(const std::string& relative) const { return root_ / "d" / relative; }

  static void WriteHost(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  static std::string ReadHost(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Close(HANDLE handle) { ASSERT_TRUE(HandleTable::Close(handle)); }

  std::filesystem::path root_;
};

}  // namespace platform::win32::testing
