#include "platform/win32/kernel32/debug_output.h"

#include <gtest/gtest.h>

#include "platform/base/debug_log.h"

namespace {

TEST(DebugOutput, EachCallIsOneRecordInUtf8) {
  platform::DebugLog::Clear();
  OutputDebugStringA("[TDFT] caf\xE9");  // Windows-1252 e-acute
  OutputDebugStringW(u"\u00FCber ");
  OutputDebugStringW(u"bad \xD800 surrogate");
  OutputDebugStringA(nullptr);
  auto records = platform::DebugLog::Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "[TDFT] caf\xC3\xA9");
  EXPECT_EQ(records[1], "\xC3\xBC" "ber ");
  EXPECT_EQ(records[2], "bad \xEF\xBF\xBD surrogate");
}

}  // namespace
