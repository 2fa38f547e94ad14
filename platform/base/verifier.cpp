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

VerifierState& TheVerifierState() {
  static VerifierState state;
  return state;
}

}  // namespace

void VerifierFail(const std::string& message) {
  VerifierState& s = TheVerifierState();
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
  std::lock_guard<std::mutex> guard(TheVerifierState().lock);
  ++TheVerifierState().captureDepth;
}

ScopedVerifierCapture::~ScopedVerifierCapture() {
  std::lock_guard<std::mutex> guard(TheVerifierState().lock);
  if (--TheVerifierState().captureDepth == 0) TheVerifierState().captured.clear();
}

std::vector<std::string> ScopedVerifierCapture::Failures() const {
  std::lock_guard<std::mutex> guard(TheVerifierState().lock);
  return TheVerifierState().captured;
}

bool ScopedVerifierCapture::Saw(const std::string& fragment) const {
  for (const std::string& f : Failures())
    if (f.find(fragment) != std::string::npos) return true;
  return false;
}

void ScopedVerifierCapture::Clear() {
  std::lock_guard<std::mutex> guard(TheVerifierState().lock);
  TheVerifierState().captured.clear();
}

}  // namespace platform
