#include "skin_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/user32/window_station.h"

namespace skin_test {

DWORD RgbOf(COLORREF color) { return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF); }

::testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance) {
  for (int shift : {16, 8, 0}) {
    int a = static_cast<int>(actual >> shift & 0xFF);
    int e = static_cast<int>(expected >> shift & 0xFF);
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure() << std::hex << "0x" << (actual & 0xFFFFFF) << " is not within " << std::dec
                                           << tolerance << " of 0x" << std::hex << (expected & 0xFFFFFF);
    }
  }
  return ::testing::AssertionSuccess();
}

void SkinFixture::SetUp() {
  TempDrives::SetUp();
  std::filesystem::create_directories(C("TD/UI"));
  platform::win32::SetProgramImagePath(u"C:\\TD\\TdftUI.exe");
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(kScreenWidth, kScreenHeight);
  SetCursorPos(kScreenWidth - 1, kScreenHeight - 1);  // the pointer out of the way
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
}

void SkinFixture::TearDown() {
  Gdiplus::GdiplusShutdown(token_);
  TempDrives::TearDown();
}

void SkinFixture::WritePng(const std::string& relative, int width, int height, Gdiplus::ARGB fill) {
  WritePng(relative, width, height, gdiplus_test::Pixels(static_cast<size_t>(width * height), fill));
}

void SkinFixture::WritePng(const std::string& relative, int width, int height, const gdiplus_test::Pixels& pixels) {
  std::vector<BYTE> bytes = gdiplus_test::EncodePng(pixels, width, height, true);
  std::filesystem::path path = C("TD/" + relative);
  std::filesystem::create_directories(path.parent_path());
  WriteHost(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace skin_test
