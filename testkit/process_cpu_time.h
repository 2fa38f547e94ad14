// CPU seconds a process has used, for benchmarks that say what their speed costs.
#pragma once

#include <sys/resource.h>

namespace tdlink::bench {

inline double CpuSeconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system seconds of this process so far, all its threads together.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage.ru_utime) + CpuSeconds(usage.ru_stime);
}

}  // namespace tdlink::bench
