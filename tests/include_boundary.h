// The include walls of the system's code, checked from its sources.
//
// System code (drivers/<name>, lib/<name>, programs/<name>, framework/ and include/, outside their
// tests/ folders) includes what it would include on Windows: the public Windows headers of its
// mode (platform/include/km for drivers, platform/include/um for libraries and programs, and
// platform/include/shared for both), the system's shared contracts (include/), its own folder,
// and the code its kind carries in (drivers/common for drivers; framework/ for libraries and
// programs; programs/common for programs). Everything else of the tree is out of bounds: platform
// internals, another deliverable's private headers, the other mode's public headers. The build
// keeps the tree's root off system targets' include paths; this check also catches a relative
// path that climbs out ("../../platform/kernel/irp.h"), which the compiler would accept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tdlink::layout {

struct IncludeViolation {
  std::string file;     // relative to the tree's root
  int line = 0;
  std::string include;  // as written, with its quotes or angle brackets
  std::string why;
};

// Whether `relativePath` (from the tree's root, '/'-separated) is system code the walls apply to.
bool IsSystemSource(std::string_view relativePath);

// The violations of one system source whose text is `text`, as if it were at `relativePath` in the
// tree at `root` (the file itself need not exist there). Includes are resolved against the real
// tree, as the compiler would resolve them.
std::vector<IncludeViolation> CheckSource(const std::filesystem::path& root, const std::string& relativePath,
                                          std::string_view text);

// Every violation of every system source under `root`.
std::vector<IncludeViolation> CheckTree(const std::filesystem::path& root);

}  // namespace tdlink::layout
