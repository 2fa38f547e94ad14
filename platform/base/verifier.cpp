#include "verifier.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "debug_log.h"

namespace platform {
namespace {

struct VerifierState {
  std::mutex lock;
  int captureDepth = 0;
  std::vector<std::string> captured;
};

VerifierState& State() {
  static VerifierState state;
  return state;
}

}  // namespace

void VerifierFail(const std::string& message) {
  VerifierState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.captureDepth > 0) {
      s.captured.push_back(message);
      return;
    }
  }
  DebugLog::Write("VERIFIER: " + message + "\n");
  std::fprintf(stderr, "VERIFIER: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

ScopedVerifierCapture::ScopedVerifierCapture() {
  std::lock_guard<std::mutex> guard(State().lock);
  ++State().captureDepth;
}

ScopedVerifierCapture::~ScopedVerifierCapture() {
  std::lock_guard<std::mutex> guard(State().lock);
  if (--State().captureDepth == 0) State().captured.clear();
}

std::vector<std::string> ScopedVerifierCapture::Failures() const {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().captured;
}

bool ScopedVerifierCapture::Saw(const std::string& fragment) const {
  for (const std::string& f : Failures())
    if (f.find(fragment) != std::string::npos) return true;
  return false;
}

void ScopedVerifierCapture::Clear() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().captured.clear();
}

}  // namespace platform
