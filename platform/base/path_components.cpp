#include "path_components.h"

namespace platform {

bool SplitRelativePath(std::u16string_view path, std::vector<std::u16string_view>* parts) {
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = path.find(u'\\', start);
    std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (part.empty()) return false;
    parts->push_back(part);
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace platform
