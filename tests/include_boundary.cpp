#include "tests/include_boundary.h"

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace tdlink::layout {
namespace {

namespace fs = std::filesystem;

enum class Mode { kKernel, kUser, kEither };

struct Unit {
  std::string folder;  // "drivers/tdbus"
  Mode mode;
  std::vector<std::string> carried;  // folders its kind carries in
};

std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::optional<Unit> UnitOf(std::string_view relativePath) {
  std::vector<std::string> parts = Split(relativePath);
  for (const std::string& p : parts) {
    if (p == "tests") return std::nullopt;
  }
  if (parts.size() < 2) return std::nullopt;
  const std::string& top = parts[0];
  if (top == "framework") return Unit{"framework", Mode::kUser, {}};
  if (top == "include") return Unit{"include", Mode::kEither, {}};
  if (parts.size() < 3) return std::nullopt;
  std::string folder = top + "/" + parts[1];
  // The input drivers also carry their shared helper routines.
  if (folder == "drivers/tditdrv" || folder == "drivers/tditfltr" || folder == "drivers/tdithid")
    return Unit{folder, Mode::kKernel, {"drivers/common", "drivers/tditcommon"}};
  if (top == "drivers") return Unit{folder, Mode::kKernel, {"drivers/common"}};
  if (top == "lib") return Unit{folder, Mode::kUser, {"framework"}};
  if (top == "programs") return Unit{folder, Mode::kUser, {"framework", "programs/common"}};
  return std::nullopt;
}

std::vector<std::string> PublicRoots(Mode mode) {
  switch (mode) {
    case Mode::kKernel: return {"platform/include/km", "platform/include/shared"};
    case Mode::kUser: return {"platform/include/um", "platform/include/shared"};
    case Mode::kEither: break;
  }
  return {"platform/include/km", "platform/include/um", "platform/include/shared"};
}

std::vector<std::string> QuoteRoots(const Unit& unit) {
  std::vector<std::string> roots = {"include"};
  for (const std::string& r : PublicRoots(unit.mode)) roots.push_back(r);
  for (const std::string& r : unit.carried) roots.push_back(r);
  return roots;
}

// `path` relative to the root, normalised, or nothing when it does not exist or lies outside.
std::optional<std::string> ExistingInTree(const fs::path& root, const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  fs::path relative = fs::weakly_canonical(path, error).lexically_relative(fs::weakly_canonical(root, error));
  std::string text = relative.generic_string();
  if (text.empty() || text.rfind("..", 0) == 0) return std::nullopt;
  return text;
}

bool Inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::optional<std::string> CheckQuoted(const fs::path& root, const std::string& file, const Unit& unit,
                                       const std::string& name) {
  fs::path here = root / fs::path(file).parent_path();
  if (std::optional<std::string> found = ExistingInTree(root, here / name)) {
    if (Inside(*found, unit.folder)) return std::nullopt;
    return "reaches out of " + unit.folder + " to " + *found;
  }
  for (const std::string& r : QuoteRoots(unit)) {
    if (ExistingInTree(root, root / r / name)) return std::nullopt;
  }
  if (std::optional<std::string> found = ExistingInTree(root, root / name))
    return *found + " is not on its include path (a platform internal or another deliverable's header)";
  return "names no header on its include path";
}

std::optional<std::string> CheckAngled(const fs::path& root, const Unit& unit, const std::string& name) {
  for (const std::string& r : PublicRoots(unit.mode)) {
    if (ExistingInTree(root, root / r / name)) return std::nullopt;
  }
  for (const std::string& r : PublicRoots(Mode::kEither)) {
    if (ExistingInTree(root, root / r / name))
      return "a public header of the other mode (" + r + ") in " + (unit.mode == Mode::kKernel ? "kernel" : "user") +
             "-mode code";
  }
  if (std::optional<std::string> found = ExistingInTree(root, root / name))
    return *found + " is part of the tree, not a public header";
  return std::nullopt;  // the compiler's or an outside package's header
}

}  // namespace

bool IsSystemSource(std::string_view relativePath) {
  std::string_view p = relativePath;
  bool source = p.ends_with(".h") || p.ends_with(".cpp");
  return source && UnitOf(relativePath).has_value();
}

std::vector<IncludeViolation> CheckSource(const fs::path& root, const std::string& relativePath, std::string_view text) {
  std::vector<IncludeViolation> violations;
  std::optional<Unit> unit = UnitOf(relativePath);
  if (!unit) return violations;
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch m;
    if (!std::regex_search(line, m, kInclude)) continue;
    bool quoted = m[1] == "\"";
    std::string name = m[2];
    std::optional<std::string> why = quoted ? CheckQuoted(root, relativePath, *unit, name) : CheckAngled(root, *unit, name);
    if (why) violations.push_back({relativePath, number, quoted ? "\"" + name + "\"" : "<" + name + ">", *why});
  }
  return violations;
}

std::vector<IncludeViolation> CheckTree(const fs::path& root) {
  std::vector<IncludeViolation> all;
  for (const char* top : {"drivers", "lib", "programs", "framework", "include"}) {
    std::error_code error;
    if (!fs::is_directory(root / top, error)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      std::string relative = entry.path().lexically_relative(root).generic_string();
      if (!IsSystemSource(relative)) continue;
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      for (IncludeViolation& v : CheckSource(root, relative, text.str())) all.push_back(std::move(v));
    }
  }
  return all;
}

}  // namespace tdlink::layout
