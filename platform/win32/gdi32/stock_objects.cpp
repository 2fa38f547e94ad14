#include "stock_objects.h"

namespace {

constexpr INT kStockObjectCount = 20;
constexpr INT kUnusedIndex = 9;

// One byte per stock object: its address is the object's handle.
unsigned char g_stockObjects[kStockObjectCount];

}  // namespace

extern "C" HGDIOBJ GetStockObject(INT i) {
  if (i < 0 || i >= kStockObjectCount || i == kUnusedIndex) return nullptr;
  return &g_stockObjects[i];
}
