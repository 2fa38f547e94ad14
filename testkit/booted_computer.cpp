#include "testkit/booted_computer.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "platform/base/debug_log.h"
#include "platform/kernel/registry_hive.h"

namespace tdlink::testing {

BootedComputer::BootedComputer(const std::vector<BuiltProgram>& programs, double timeScale) {
  char pattern[] = "/tmp/tdlink-computer-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no folder for the computer's image");
  root_ = pattern;
  platform::kernel::registry::ResetHive();
  platform::DebugLog::Clear();
  std::ofstream(root_ / "tdtest.ini") << "[computer]\nname = TDTEST\nimage = img\ntime_scale = " << timeScale
                                      << "\n[drives]\nC = C\n";
  std::filesystem::create_directories(DriveC() / "Program Files" / "TD");
  for (const BuiltProgram& program : programs) {
    std::filesystem::copy_file(program.built, DriveC() / "Program Files" / "TD" / program.exeName);
  }
  computer_ = std::make_unique<platform::machine::Computer>(
      platform::LoadComputerSettings(root_ / "tdtest.ini"));
}

BootedComputer::~BootedComputer() {
  computer_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace tdlink::testing
