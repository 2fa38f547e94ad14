#include "list_view_sort.h"

#include <algorithm>
#include <numeric>

namespace platform::win32::comctl32 {
namespace {

using Compare = std::function<int(int, int)>;

// Merges the sorted runs [from, middle) and [middle, to) of `order` through `scratch`.
void Merge(std::vector<int>& order, std::vector<int>& scratch, size_t from, size_t middle, size_t to,
           const Compare& compare) {
  size_t left = from;
  size_t right = middle;
  size_t out = from;
  while (left < middle && right < to) {
    // The right one goes first only when the left one must follow it: equal items keep their order.
    if (compare(order[left], order[right]) > 0) {
      scratch[out++] = order[right++];
    } else {
      scratch[out++] = order[left++];
    }
  }
  while (left < middle) scratch[out++] = order[left++];
  while (right < to) scratch[out++] = order[right++];
  for (size_t i = from; i < to; ++i) order[i] = scratch[i];
}

}  // namespace

std::vector<int> SortedOrder(int count, const Compare& compare) {
  std::vector<int> order(count > 0 ? static_cast<size_t>(count) : 0);
  std::iota(order.begin(), order.end(), 0);
  std::vector<int> scratch(order.size());
  // Bottom up: runs of 1, 2, 4 ... merged pairwise.
  for (size_t width = 1; width < order.size(); width *= 2) {
    for (size_t from = 0; from + width < order.size(); from += 2 * width) {
      size_t middle = from + width;
      size_t to = std::min(order.size(), from + 2 * width);
      Merge(order, scratch, from, middle, to, compare);
    }
  }
  return order;
}

}  // namespace platform::win32::comctl32
