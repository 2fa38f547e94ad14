// Command lines split as programs' startup code splits them: quotes, backslashes before quotes,
// the program name's own rule, and the empty line.
#include "platform/win32/shell32/command_line_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/global_memory.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader.h"

namespace {

using platform::NarrowUtf16;

std::vector<std::string> Split(const char16_t* line) {
  int count = -1;
  LPWSTR* arguments = CommandLineToArgvW(line, &count);
  EXPECT_NE(arguments, nullptr);
  if (arguments == nullptr) return {};
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(NarrowUtf16(arguments[i]));
  EXPECT_EQ(arguments[count], nullptr);
  EXPECT_EQ(LocalFree(arguments), nullptr);
  return result;
}

TEST(CommandLineToArgvW, SplitsAsStartupCodeDoes) {
  using Arguments = std::vector<std::string>;
  struct Case {
    const char16_t* line;
    Arguments arguments;
  } cases[] = {
      {u"TdftUI.exe master", {"TdftUI.exe", "master"}},
      {u"\"C:\\Program Files\\TD\\TdftUI.exe\"  MASTER\t x", {"C:\\Program Files\\TD\\TdftUI.exe", "MASTER", "x"}},
      {u"prog \"a b\" c\"d e\"f", {"prog", "a b", "cd ef"}},
      {u"prog a\\\\\\\"b", {"prog", "a\\\"b"}},         // 3 backslashes and a quote: one backslash, a quote
      {u"prog \"a\\\\\" b", {"prog", "a\\", "b"}},      // 2 backslashes and a quote: one, and the quote closes
      {u"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},       // backslashes without a quote stay
      {u"prog \"say \"\"hi\"\"\"", {"prog", "say \"hi\""}},
      {u"C:\\dir\\prog\\\"x y", {"C:\\dir\\prog\\\"x", "y"}},  // no escapes in the program's name
      {u"prog \"", {"prog", ""}},
      {u"prog   ", {"prog"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.arguments) << NarrowUtf16(c.line);
}

TEST(CommandLineToArgvW, AnEmptyLineIsTheProgramAndACountIsNeeded) {
  std::vector<std::string> arguments = Split(u"");
  WCHAR program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_EQ(arguments[0], NarrowUtf16(program));
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(u"prog", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
