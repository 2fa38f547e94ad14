// Capture of debug output. OutputDebugStringA/W and DbgPrint write here: one record per call, in
// call order, per process (a simulated computer is one process). Tests read the records; nothing is
// written to a file. Set TDLINK_DEBUG_ECHO=1 to also copy each record to standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DebugLog {
 public:
  // `text` is UTF-8; it is stored as given (no line break is added).
  static void Write(std::string_view text);
  static std::vector<std::string> Records();
  // All records joined, as a debugger would show them.
  static std::string Text();
  static bool Contains(std::string_view fragment);
  static void Clear();

  // A program process hands each record to its computer's log as well (the forwarder runs first,
  // outside the log's lock).
  using Forwarder = void (*)(std::string_view text);
  static void SetForwarder(Forwarder forward);

  // The log keeps at most this many records; older ones are dropped first.
  static constexpr std::size_t kMaxRecords = 100000;
};

}  // namespace platform
