// The order LVM_SORTITEMS and LVM_SORTITEMSEX put items in: a stable merge sort that asks the
// comparison O(n log n) times and stays within bounds whatever the comparison answers (one that
// contradicts itself, as comparisons that put every empty text first do, only gives some order).
#pragma once

#include <functional>
#include <vector>

namespace platform::win32::comctl32 {

// The positions 0 .. count - 1 in sorted order: `first` goes after `second` only when
// compare(first, second) > 0; equal ones keep their order.
std::vector<int> SortedOrder(int count, const std::function<int(int first, int second)>& compare);

}  // namespace platform::win32::comctl32
