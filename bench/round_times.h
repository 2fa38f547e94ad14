// The times of one path of a benchmark, a round at a time. The machine is shared, so the paths a
// benchmark compares take turns round by round and the median of each stands for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tdlink::bench {

class RoundTimes {
 public:
  template <typename Work>
  void Time(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  void Add(double seconds) { seconds_.push_back(seconds); }

  // The median round's seconds; 0 before the first round.
  double Median() const {
    if (seconds_.empty()) return 0;
    std::vector<double> sorted = seconds_;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2];
  }
  // The seconds that `share` (0 to 1) of the rounds do not exceed, by nearest rank; 0 before the
  // first round.
  double Percentile(double share) const {
    if (seconds_.empty()) return 0;
    std::vector<double> sorted = seconds_;
    const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    const size_t index = std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1;
    std::nth_element(sorted.begin(), sorted.begin() + index, sorted.end());
    return sorted[index];
  }
  size_t Rounds() const { return seconds_.size(); }

 private:
  std::vector<double> seconds_;
};

}  // namespace tdlink::bench
