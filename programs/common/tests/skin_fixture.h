// What the skinned-window tests share: drives C: and D: with the program at C:\TD\TdftUI.exe,
// GDI+ running, a screen of known size, picture files written into the program's folder, and
// dialog templates handed to the class library in memory.
#pragma once

#include <afxwin.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/gdiplus/tests/gdiplus_test_images.h"
#include "platform/win32/user32/tests/dialog_template_builder.h"
#include "testkit/temp_drives.h"

namespace skin_test {

constexpr LONG kScreenWidth = 320;
constexpr LONG kScreenHeight = 240;

// An opaque ARGB of r, g, b.
constexpr Gdiplus::ARGB Opaque(BYTE r, BYTE g, BYTE b) { return 0xFF000000u | r << 16 | g << 8 | b; }
// A COLORREF's channels as 0x00RRGGBB, as the screen images hold them.
DWORD RgbOf(COLORREF color);
// Whether every channel of `actual` is within `tolerance` of `expected` (both 0x00RRGGBB).
::testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance);

class SkinFixture : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a PNG (with alpha) of `width` x `height` pixels, all `fill`, into the program's folder
  // at `relative` ("UI/a.png").
  void WritePng(const std::string& relative, int width, int height, Gdiplus::ARGB fill);
  void WritePng(const std::string& relative, int width, int height, const gdiplus_test::Pixels& pixels);
  // The Windows path of a file in the program's folder.
  static std::u16string ProgramPath(const std::u16string& relative) { return u"C:\\TD\\" + relative; }

 private:
  ULONG_PTR token_ = 0;
};

}  // namespace skin_test
