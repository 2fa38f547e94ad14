// The platform's strict checks. Where Windows would crash, hang or corrupt (an IRP completed twice,
// a wait at DISPATCH_LEVEL, a handle closed twice, a leak at unload, an unknown register), the
// stand-in calls VerifierFail with a message that says what the system's code did wrong.
//
// By default a failure prints "VERIFIER: <message>" to standard error and aborts the process, so a
// fault can never pass unnoticed. A test that provokes a fault on purpose installs a
// ScopedVerifierCapture: failures are then recorded instead, and the platform refuses the offending
// operation (returns without doing it) so the test can go on and assert on the message.
#pragma once

#include <string>
#include <vector>

namespace platform {

void VerifierFail(const std::string& message);

class ScopedVerifierCapture {
 public:
  ScopedVerifierCapture();
  ~ScopedVerifierCapture();
  ScopedVerifierCapture(const ScopedVerifierCapture&) = delete;
  ScopedVerifierCapture& operator=(const ScopedVerifierCapture&) = delete;

  std::vector<std::string> Failures() const;
  // True when some recorded failure contains `fragment`.
  bool Saw(const std::string& fragment) const;
  void Clear();
};

}  // namespace platform
