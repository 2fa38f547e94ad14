#include "command_line.h"

#include "file_attributes.h"
#include "system_information.h"

namespace platform::win32 {

std::u16string ExpandedCommandLine(const std::u16string& text) {
  DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::u16string expanded(size, u'\0');
  size = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size);
  expanded.resize(size == 0 ? 0 : size - 1);
  return expanded;
}

namespace {

bool IsFile(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::vector<std::u16string> SplitArguments(std::u16string_view text) {
  std::vector<std::u16string> arguments;
  std::u16string current;
  bool quoted = false, any = false;
  for (char16_t c : text) {
    if (c == u'"') {
      quoted = !quoted;
      any = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

bool ResolveCommandLine(const std::u16string& commandLine, std::vector<std::u16string>* argv) {
  std::u16string text = ExpandedCommandLine(commandLine);
  std::u16string program;
  std::vector<std::u16string> arguments;
  if (!text.empty() && text[0] == u'"') {
    size_t close = text.find(u'"', 1);
    if (close == std::u16string::npos) return false;
    program = text.substr(1, close - 1);
    arguments = SplitArguments(std::u16string_view(text).substr(close + 1));
    if (!IsFile(program)) return false;
  } else {
    for (size_t end = text.size(); end != std::u16string::npos && end > 0; end = text.rfind(u' ', end - 1)) {
      if (end < text.size() && text[end] != u' ') continue;
      if (IsFile(text.substr(0, end))) {
        program = text.substr(0, end);
        arguments = SplitArguments(std::u16string_view(text).substr(end));
        break;
      }
    }
    if (program.empty()) return false;
  }
  argv->assign({program});
  argv->insert(argv->end(), arguments.begin(), arguments.end());
  return true;
}

}  // namespace platform::win32
