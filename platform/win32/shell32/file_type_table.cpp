#include "file_type_table.h"

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../advapi32/registry_api.h"
#include "../kernel32/system_information.h"

namespace platform::win32::shell32 {
namespace {

std::u16string Expanded(const std::u16string& text) {
  WCHAR expanded[1024] = {};
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded, 1024);
  return needed == 0 || needed > 1024 ? text : std::u16string(expanded);
}

bool NamesShell32(std::u16string_view file) {
  size_t slash = file.rfind(u'\\');
  std::u16string_view name = slash == std::u16string_view::npos ? file : file.substr(slash + 1);
  return CompareTextInsensitive(name, u"shell32.dll") == 0;
}

// The icon a DefaultIcon text ("path,index", the path perhaps quoted) stands for; `ofKind` when it
// names a file other than the shell's.
int IconOfLocation(const std::u16string& location, int ofKind) {
  size_t comma = location.rfind(u',');
  std::u16string file = Expanded(location.substr(0, comma));
  if (file.size() >= 2 && file.front() == u'"' && file.back() == u'"') file = file.substr(1, file.size() - 2);
  if (comma == std::u16string::npos || !NamesShell32(file)) return ofKind;
  int index = 0;
  for (size_t i = comma + 1; i < location.size(); ++i) {
    if (location[i] < u'0' || location[i] > u'9') return ofKind;
    index = index * 10 + (location[i] - u'0');
    if (index >= kBuiltinIconCount) return ofKind;
  }
  return index;
}

int IconOfType(const std::u16string& progId, int fallback) {
  std::optional<std::u16string> location = ClassesRootText(progId + u"\\DefaultIcon");
  return location && !location->empty() ? IconOfLocation(*location, fallback) : fallback;
}

}  // namespace

std::optional<std::u16string> ClassesRootText(const std::u16string& key, const char16_t* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
  WCHAR text[1024] = {};
  DWORD type = 0;
  DWORD size = sizeof(text) - sizeof(WCHAR);
  LSTATUS status = RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  std::u16string result(text, size / sizeof(WCHAR));
  while (!result.empty() && result.back() == u'\0') result.pop_back();
  return result;
}

std::u16string ExtensionOf(std::u16string_view path) {
  size_t dot = path.rfind(u'.');
  size_t slash = path.find_last_of(u"\\/");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return std::u16string(path.substr(dot));
}

FileTypeInfo FileTypeOf(std::u16string_view fileName) {
  const std::u16string extension = ExtensionOf(fileName);
  if (extension.size() <= 1) return {u"File", kUnknownFileIcon};
  const bool program = CompareTextInsensitive(extension, u".exe") == 0;
  FileTypeInfo info{UpcaseText(std::u16string_view(extension).substr(1)) + u" File",
                    program ? kApplicationIcon : kUnknownFileIcon};
  std::optional<std::u16string> progId = ClassesRootText(extension);
  if (!progId || progId->empty()) return info;
  std::optional<std::u16string> typeName = ClassesRootText(*progId);
  if (typeName && !typeName->empty()) info.typeName = *typeName;
  info.icon = IconOfType(*progId, program ? kApplicationIcon : kDocumentIcon);
  return info;
}

FileTypeInfo FolderType() {
  std::optional<std::u16string> typeName = ClassesRootText(u"Directory");
  return {typeName && !typeName->empty() ? *typeName : u"File folder", IconOfType(u"Directory", kFolderIcon)};
}

}  // namespace platform::win32::shell32
