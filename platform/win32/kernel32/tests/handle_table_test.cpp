#include "platform/win32/kernel32/handle_table.h"

#include <gtest/gtest.h>

#include "platform/base/verifier.h"

using platform::win32::HandleObject;
using platform::win32::HandleTable;

namespace {

struct Counter : HandleObject {
  int closes = 0;
  const char* TypeName() const override { return "counter"; }
  void OnHandleClosed() override { ++closes; }
};

TEST(HandleTable, HandlesAreDistinctAndNeverReused) {
  auto object = std::make_shared<Counter>();
  HANDLE a = HandleTable::Insert(object);
  ASSERT_TRUE(HandleTable::Close(a));
  HANDLE b = HandleTable::Insert(object);
  EXPECT_NE(a, b);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(b) % 4, 0u);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_EQ(HandleTable::Get<Counter>(b), object);
  EXPECT_TRUE(HandleTable::Close(b));
  EXPECT_EQ(object->closes, 2);
}

TEST(HandleTable, ADuplicateKeepsTheObjectOpenUntilBothClose) {
  auto object = std::make_shared<Counter>();
  HANDLE a = HandleTable::Insert(object);
  HANDLE b = HandleTable::Duplicate(a);
  ASSERT_TRUE(HandleTable::Close(a));
  EXPECT_EQ(HandleTable::Get<Counter>(b), object);
  ASSERT_TRUE(HandleTable::Close(b));
  EXPECT_EQ(HandleTable::Lookup(b), nullptr);
}

TEST(HandleTable, ClosingTwiceFailsTheVerifier) {
  platform::ScopedVerifierCapture capture;
  HANDLE a = HandleTable::Insert(std::make_shared<Counter>());
  ASSERT_TRUE(HandleTable::Close(a));
  EXPECT_FALSE(HandleTable::Close(a));
  EXPECT_TRUE(capture.Saw("not open"));
}

}  // namespace
