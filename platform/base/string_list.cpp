#include "string_list.h"

namespace platform {

std::u16string JoinStrings(const std::vector<std::u16string>& strings, bool asList) {
  std::u16string units;
  for (const std::u16string& s : strings) {
    units += s;
    units += u'\0';
  }
  if (asList) units += u'\0';
  return units;
}

std::vector<std::u16string> SplitStrings(std::u16string_view units) {
  std::vector<std::u16string> strings;
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    if (end == std::u16string_view::npos) end = units.size();
    if (end == start) break;
    strings.emplace_back(units.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

}  // namespace platform
