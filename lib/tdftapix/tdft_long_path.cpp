#include "tdft_long_path.h"

namespace {

constexpr std::u16string_view kLiteralPrefix = u"\\\\?\\";

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool IsDrivePath(std::u16string_view path) {
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && IsSeparator(path[2]);
}

// The literal form takes backslashes only and is not normalised ("." and ".." components are
// refused in it, so a path holding them fails rather than naming something else).
std::u16string LiteralForm(std::u16string path) {
  for (WCHAR& c : path)
    if (c == u'/') c = u'\\';
  return std::u16string(kLiteralPrefix) + path;
}

}  // namespace

std::u16string TdftFullPath(std::u16string_view path) {
  if (path.size() >= MAX_PATH && !path.starts_with(kLiteralPrefix) && IsDrivePath(path))
    return LiteralForm(std::u16string(path));
  return std::u16string(path);
}

std::u16string TdftJoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || !IsSeparator(path.back())) path += u'\\';
  path += name;
  return TdftFullPath(path);
}

std::u16string TdftSearchPattern(std::u16string_view folder) { return TdftJoinPath(folder, u"*"); }
