// A computer booted for a test of its programs: a fresh image folder with drive C:, the given
// built programs installed under "C:\Program Files\TD\", the hive new (holding only the default
// file types), the clock `timeScale` times as fast. Shut down and removed with what it holds at the end.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/computer_boot.h"

namespace tdlink::testing {

struct BuiltProgram {
  std::filesystem::path built;  // the program's module as the build made it
  std::string exeName;          // its name in the image, "tdproc.exe"
};

class BootedComputer {
 public:
  explicit BootedComputer(const std::vector<BuiltProgram>& programs, double timeScale = 20);
  ~BootedComputer();
  BootedComputer(const BootedComputer&) = delete;
  BootedComputer& operator=(const BootedComputer&) = delete;

  // The host folder behind drive C:.
  std::filesystem::path DriveC() const { return root_ / "img" / "C"; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<platform::machine::Computer> computer_;
};

}  // namespace tdlink::testing
