#include "testkit/scratch_drive.h"

#include <stdlib.h>

#include <system_error>

#include "platform/win32/kernel32/drive_map_control.h"

namespace tdft_test {

ScratchDrive::ScratchDrive() {
  char pattern[] = "/tmp/tdlink-copy-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  root_ = pattern;
  platform::win32::DriveMap::Mount(u'C', root_);
}

ScratchDrive::~ScratchDrive() {
  if (root_.empty()) return;
  platform::win32::DriveMap::Unmount(u'C');
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace tdft_test
