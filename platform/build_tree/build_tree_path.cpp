#include "build_tree_path.h"

#include <mutex>
#include <set>
#include <string>
#include "build_tree_path.h"

#ifndef TDLINK_BUILD_ROOT
#error "TDLINK_BUILD_ROOT names the build folder"
#endif

namespace tdlink {

const char* BuildTreePath(const char* relative) {
  static std::mutex lock;
  static std::set<std::string> paths;  // nodes stay put, so the texts handed out stay valid
  const std::string path = std::string(TDLINK_BUILD_ROOT) + "/" + relative;
  std::lock_guard<std::mutex> guard(lock);
  return paths.insert(path).first->c_str();
}

}  // namespace tdlink
