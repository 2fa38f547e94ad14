// A fixture that starts GDI+ for each test, and the helpers the GDI+ tests share.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "gdiplus_test_images.h"
#include "platform/win32/gdiplus/gdiplus_classes.h"

namespace gdiplus_test {

// Starts GDI+ before each test and shuts it down after.
class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads a bitmap from bytes through a memory stream; null (with the status) on failure.
  Gdiplus::GpBitmap* LoadFromBytes(const std::vector<BYTE>& bytes, Gdiplus::Status* status = nullptr);

 private:
  ULONG_PTR token_ = 0;
};

// Every pixel of a bitmap, rows top to bottom.
Pixels PixelsOf(Gdiplus::GpBitmap* bitmap);

}  // namespace gdiplus_test
