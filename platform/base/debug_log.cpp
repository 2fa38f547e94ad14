#include "debug_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform {
namespace {

struct LogState {
  std::mutex lock;
  std::deque<std::string> records;
  bool echo = std::getenv("TDLINK_DEBUG_ECHO") != nullptr;
  std::atomic<DebugLog::Forwarder> forward{nullptr};
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void DebugLog::Write(std::string_view text) {
  LogState& s = State();
  Forwarder forward = s.forward.load();
  // The forwarder echoes on the other side: the record is written once.
  if (forward != nullptr) forward(text);
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.records.size() == kMaxRecords) s.records.pop_front();
  s.records.emplace_back(text);
  if (s.echo && forward == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
}

void DebugLog::SetForwarder(Forwarder forward) { State().forward.store(forward); }

std::vector<std::string> DebugLog::Records() {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return {s.records.begin(), s.records.end()};
}

std::string DebugLog::Text() {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::string all;
  for (const std::string& r : s.records) all += r;
  return all;
}

bool DebugLog::Contains(std::string_view fragment) { return Text().find(fragment) != std::string::npos; }

void DebugLog::Clear() {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.records.clear();
}

}  // namespace platform
