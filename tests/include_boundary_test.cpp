// The include walls of the system's code: the tree keeps them, and a bad include is caught.
#include "tests/include_boundary.h"

#include <gtest/gtest.h>
#include "build_tree_path.h"

namespace tdlink::layout {
namespace {

const std::filesystem::path kRoot = TDLINK_SOURCE_DIR;

std::string Describe(const std::vector<IncludeViolation>& violations) {
  std::string text;
  for (const IncludeViolation& v : violations)
    text += v.file + ":" + std::to_string(v.line) + ": " + v.include + ": " + v.why + "\n";
  return text;
}

TEST(IncludeBoundary, EverySystemSourceIncludesOnlyWhatItsKindMay) {
  std::vector<IncludeViolation> violations = CheckTree(kRoot);
  EXPECT_TRUE(violations.empty()) << Describe(violations);
}

TEST(IncludeBoundary, ADeliberatelyBadIncludeInAScratchSourceIsCaught) {
  std::vector<IncludeViolation> v =
      CheckSource(kRoot, "drivers/tdbus/scratch.cpp", "#include <wdm.h>\n\n#include \"platform/kernel/irp.h\"\n");
  ASSERT_EQ(v.size(), 1u) << Describe(v);
  EXPECT_EQ(v[0].line, 3);
  EXPECT_EQ(v[0].include, "\"platform/kernel/irp.h\"");
}

TEST(IncludeBoundary, WhatEachKindOfSystemCodeMayInclude) {
  struct Case {
    const char* file;
    const char* include;
    bool allowed;
  };
  const Case kCases[] = {
      {"drivers/tdbus/scratch.cpp", "<wdm.h>", true},
      {"drivers/tdbus/scratch.cpp", "\"bus_device.h\"", true},             // its own folder
      {"drivers/tdbus/scratch.cpp", "\"tdbus_ioctl.h\"", true},            // a shared contract
      {"drivers/tdbus/scratch.cpp", "\"registry_parameters.h\"", true},    // the drivers' common code
      {"drivers/tdbus/scratch.cpp", "<cstring>", true},                    // the compiler's
      {"drivers/tdbus/scratch.cpp", "\"../../platform/kernel/irp.h\"", false},  // climbing out
      {"drivers/tdbus/scratch.cpp", "<platform/kernel/irp.h>", false},
      {"drivers/tdbus/scratch.cpp", "<windows.h>", false},                 // the other mode
      {"drivers/tdbus/scratch.cpp", "\"kq_unknown.h\"", false},            // the libraries' framework
      {"drivers/tdbuspci/scratch.cpp", "\"../tdbus/bus_device.h\"", false},  // another deliverable's
      {"drivers/tdbuspci/scratch.cpp", "\"drivers/tdbus/bus_device.h\"", false},
      {"lib/tdftapix/scratch.cpp", "<windows.h>", true},
      {"lib/tdftapix/scratch.cpp", "\"kq_unknown.h\"", true},
      {"lib/tdftapix/scratch.cpp", "\"tdft_api.h\"", true},
      {"lib/tdftapix/scratch.cpp", "<wdm.h>", false},
      {"lib/tdftapix/scratch.cpp", "\"platform/win32/kernel32/file_api.h\"", false},
      {"lib/tdftapix/scratch.cpp", "\"testkit/remote_files.h\"", false},
      {"include/scratch.h", "<guiddef.h>", true},
      {"include/scratch.h", "\"../drivers/tdbus/bus_device.h\"", false},
      {"drivers/tdbus/tests/scratch.cpp", "\"platform/kernel/irp.h\"", true},  // tests may reach in
  };
  for (const Case& c : kCases) {
    std::vector<IncludeViolation> v = CheckSource(kRoot, c.file, std::string("#include ") + c.include + "\n");
    EXPECT_EQ(v.empty(), c.allowed) << c.file << " " << c.include << "\n" << Describe(v);
  }
}

}  // namespace
}  // namespace tdlink::layout
