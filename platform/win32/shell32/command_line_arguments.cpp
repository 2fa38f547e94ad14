#include "command_line_arguments.h"

#include <cstring>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/global_memory.h"
#include "../kernel32/last_error.h"
#include "../kernel32/module_loader.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program's name at the start of the line; `at` is left after it.
std::u16string ProgramName(std::u16string_view line, size_t* at) {
  size_t i = 0;
  std::u16string name;
  if (!line.empty() && line[0] == u'"') {
    for (i = 1; i < line.size() && line[i] != u'"'; ++i) name += line[i];
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && !IsBlank(line[i]); ++i) name += line[i];
  }
  *at = i;
  return name;
}

// One argument after the program's name, from `at` (not blank); `at` is left after it.
std::u16string Argument(std::u16string_view line, size_t* at) {
  std::u16string argument;
  bool quoted = false;
  size_t i = *at;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    if (line[i] == u'\\') {
      size_t slashes = 0;
      while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == u'"') {
        argument.append(slashes / 2, u'\\');
        if (slashes % 2 == 1) {
          argument += u'"';
          ++i;
        }
      } else {
        argument.append(slashes, u'\\');
      }
    } else if (line[i] == u'"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        argument += u'"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      argument += line[i++];
    }
  }
  *at = i;
  return argument;
}

std::vector<std::u16string> SplitLine(std::u16string_view line) {
  size_t at = 0;
  std::vector<std::u16string> arguments{ProgramName(line, &at)};
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return arguments;
    arguments.push_back(Argument(line, &at));
  }
}

std::u16string RunningProgramFile() {
  WCHAR file[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, file, MAX_PATH);
  return file;
}

}  // namespace

extern "C" {

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (pNumArgs == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string_view line = lpCmdLine != nullptr ? platform::TextView(lpCmdLine, 32767) : std::u16string_view();
  const std::vector<std::u16string> arguments =
      line.empty() ? std::vector<std::u16string>{RunningProgramFile()} : SplitLine(line);
  size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
  for (const std::u16string& argument : arguments) bytes += (argument.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* pointers = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + (arguments.size() + 1) * sizeof(LPWSTR));
  for (size_t i = 0; i < arguments.size(); ++i) {
    pointers[i] = text;
    std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
    text += arguments[i].size() + 1;
  }
  pointers[arguments.size()] = nullptr;
  *pNumArgs = static_cast<int>(arguments.size());
  return pointers;
}

}  // extern "C"
