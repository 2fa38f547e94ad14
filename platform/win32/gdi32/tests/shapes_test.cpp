// Lines, shapes and pixels at the pixel: GDI's exclusive right and bottom edges, the last point of
// a line, pens of width, ROP2 modes, polygon fill modes, user32's rectangle fills, GradientFill.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/gdi32/gradient_fill.h"
#include "platform/win32/gdi32/shapes.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/tests/memory_canvas.h"

namespace {

using gdi32_test::MemoryCanvas;

constexpr DWORD kRed = 0x00FF0000;   // the pen
constexpr DWORD kBlue = 0x000000FF;  // the brush

// Pen pixels as '#', brush pixels as 'o', untouched as '.'.
std::string Drawing(const MemoryCanvas& canvas) {
  std::string text;
  for (LONG y = 0; y < canvas.height; ++y) {
    for (LONG x = 0; x < canvas.width; ++x) {
      DWORD p = canvas.Pixel(x, y) & 0xFFFFFF;
      text += p == kRed ? '#' : p == kBlue ? 'o' : '.';
    }
    text += '\n';
  }
  return text;
}

struct ShapeCanvas : MemoryCanvas {
  explicit ShapeCanvas(LONG width, LONG height, INT penWidth = 1) : MemoryCanvas(width, -height) {
    Fill(0);
    pen = CreatePen(PS_SOLID, penWidth, RGB(255, 0, 0));
    brush = CreateSolidBrush(RGB(0, 0, 255));
    oldPen = SelectObject(dc, pen);
    oldBrush = SelectObject(dc, brush);
  }
  ~ShapeCanvas() {
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  HGDIOBJ pen, brush, oldPen, oldBrush;
};

TEST(Shapes, RectangleLeavesItsRightAndBottomEdgesOut) {
  ShapeCanvas canvas(6, 5);
  EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 5, 4));
  EXPECT_EQ(Drawing(canvas),
            "......\n"
            ".####.\n"
            ".#oo#.\n"
            ".####.\n"
            "......\n");
  canvas.Fill(0);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  Rectangle(canvas.dc, 5, 4, 1, 1);  // corners in either order
  EXPECT_EQ(Drawing(canvas),
            "......\n"
            ".ooo..\n"
            ".ooo..\n"
            "......\n"
            "......\n")
      << "without a pen the fill is a pixel smaller each way";
}

TEST(Shapes, LinesLeaveOutTheirLastPoint) {
  ShapeCanvas canvas(5, 4);
  POINT previous{};
  MoveToEx(canvas.dc, 0, 0, &previous);
  EXPECT_TRUE(LineTo(canvas.dc, 4, 0));
  EXPECT_TRUE(LineTo(canvas.dc, 4, 3));  // from where the last line ended
  const POINT diagonal[] = {{0, 1}, {2, 3}};
  EXPECT_TRUE(Polyline(canvas.dc, diagonal, 2));
  EXPECT_EQ(Drawing(canvas),
            "#####\n"  // the second line starts on the point the first left out
            "#...#\n"
            ".#..#\n"
            ".....\n");
  POINT position{};
  GetCurrentPositionEx(canvas.dc, &position);
  EXPECT_EQ(position.x, 4) << "Polyline leaves the current position";
  EXPECT_EQ(position.y, 3);
  EXPECT_FALSE(Polyline(canvas.dc, diagonal, 1));
}

TEST(Shapes, WidePensDrawSquaresAroundThePath) {
  ShapeCanvas canvas(6, 5, 3);
  MoveToEx(canvas.dc, 1, 2, nullptr);
  LineTo(canvas.dc, 4, 2);
  EXPECT_EQ(Drawing(canvas),
            "......\n"
            "#####.\n"
            "#####.\n"
            "#####.\n"
            "......\n");
  canvas.Fill(0);
  Rectangle(canvas.dc, 0, 0, 6, 5);
  EXPECT_EQ(Drawing(canvas),
            "######\n"
            "######\n"
            "######\n"
            "######\n"
            "######\n")
      << "the outline is drawn inside the box";
}

TEST(Shapes, Rop2ModesMixThePenWithTheDestination) {
  ShapeCanvas canvas(4, 1, 2);
  canvas.Set(1, 0, 0x00123456);
  EXPECT_EQ(SetROP2(canvas.dc, R2_XORPEN), R2_COPYPEN);
  for (int pass = 0; pass < 2; ++pass) {
    MoveToEx(canvas.dc, 0, 0, nullptr);
    LineTo(canvas.dc, 3, 0);
    if (pass == 0) {
      EXPECT_EQ(canvas.Pixel(1, 0), 0x00123456u ^ kRed) << "every pixel mixed once, however wide the pen";
    }
  }
  EXPECT_EQ(canvas.Pixel(1, 0), 0x00123456u) << "XOR twice gives back what was there";
  EXPECT_EQ(canvas.Pixel(0, 0), 0u);
  SetROP2(canvas.dc, R2_NOT);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  Rectangle(canvas.dc, 0, 0, 3, 2);  // the brush fill is mixed as well
  EXPECT_EQ(canvas.Pixel(1, 0), ~0x00123456u & 0xFFFFFF);
  EXPECT_EQ(SetROP2(canvas.dc, 0), 0) << "no such mode";
}

TEST(Shapes, EllipsesAreSymmetricAndFillTheirBox) {
  ShapeCanvas canvas(7, 5);
  EXPECT_TRUE(Ellipse(canvas.dc, 0, 0, 7, 5));
  std::string drawn = Drawing(canvas);
  EXPECT_EQ(drawn,
            ".#####.\n"  // the pixels whose centres are inside, the outline a pixel wide
            "##ooo##\n"
            "#ooooo#\n"
            "##ooo##\n"
            ".#####.\n");
  ShapeCanvas round(6, 6);
  EXPECT_TRUE(RoundRect(round.dc, 0, 0, 6, 6, 4, 4));
  EXPECT_EQ(Drawing(round),
            ".####.\n"
            "#oooo#\n"
            "#oooo#\n"
            "#oooo#\n"
            "#oooo#\n"
            ".####.\n");
}

TEST(Shapes, PolygonsFillPixelCentresByTheFillMode) {
  // One square traced twice: every point inside is crossed twice.
  const POINT twice[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}, {4, 0}, {4, 3}, {0, 3}};
  const POINT triangle[] = {{0, 0}, {4, 0}, {0, 4}};
  struct Case {
    const POINT* points;
    INT count;
    INT mode;
    const char* drawing;
  };
  const Case cases[] = {
      {twice, 8, ALTERNATE, ".....\n.....\n.....\n.....\n"},
      {twice, 8, WINDING, "oooo.\noooo.\noooo.\n.....\n"},
      {triangle, 3, ALTERNATE, "ooo..\noo...\no....\n.....\n"},  // the slope passes through centres: out
  };
  for (const Case& c : cases) {
    ShapeCanvas canvas(5, 4);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(canvas.dc, c.mode);
    EXPECT_TRUE(Polygon(canvas.dc, c.points, c.count));
    EXPECT_EQ(Drawing(canvas), c.drawing) << c.count << " " << c.mode;
  }
  ShapeCanvas outlined(5, 4);
  Polygon(outlined.dc, triangle, 3);
  EXPECT_EQ(Drawing(outlined), "#####\n#o.#.\n#.#..\n##...\n") << "every edge outlined, each vertex drawn";
}

TEST(Shapes, SetPixelAndGetPixelWithinTheBitmapOnly) {
  MemoryCanvas canvas(3, 3);
  EXPECT_EQ(SetPixel(canvas.dc, 1, 2, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(canvas.Pixel(1, 2), 0x00010203u);
  EXPECT_EQ(GetPixel(canvas.dc, 1, 2), RGB(1, 2, 3));
  EXPECT_EQ(SetPixel(canvas.dc, 3, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc, -1, 0), CLR_INVALID);
  HDC mono = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SetPixel(mono, 0, 0, RGB(200, 200, 200)), RGB(255, 255, 255)) << "black or white on monochrome";
  DeleteDC(mono);
}

TEST(Shapes, RectangleFillsOfUser32) {
  MemoryCanvas canvas(5, 4);
  canvas.Fill(0);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  EXPECT_TRUE(platform::win32::gdi32::FillRectWithBrush(canvas.dc, RECT{1, 1, 4, 3}, brush));
  EXPECT_EQ(Drawing(canvas), ".....\n.ooo.\n.ooo.\n.....\n");
  canvas.Fill(0);
  EXPECT_TRUE(platform::win32::gdi32::FrameRectWithBrush(canvas.dc, RECT{0, 0, 5, 4}, brush));
  EXPECT_EQ(Drawing(canvas), "ooooo\no...o\no...o\nooooo\n");
  EXPECT_TRUE(platform::win32::gdi32::InvertRectOnDC(canvas.dc, RECT{0, 0, 1, 4}));
  EXPECT_EQ(canvas.Pixel(0, 0), 0x00FFFF00u);
  EXPECT_FALSE(platform::win32::gdi32::FillRectWithBrush(canvas.dc, RECT{0, 0, 1, 1}, nullptr));
  EXPECT_FALSE(platform::win32::gdi32::FillRectWithBrush(canvas.dc, RECT{0, 0, 1, 1}, static_cast<HBRUSH>(GetStockObject(BLACK_PEN))));
  DeleteObject(brush);
}

TEST(Shapes, GradientFillShadesFromVertexToVertex) {
  MemoryCanvas canvas(5, 2);
  TRIVERTEX vertices[] = {{0, 0, 0x0000, 0x0000, 0x0000, 0xFF00}, {5, 2, 0xFF00, 0x8000, 0x0000, 0x0000}};
  GRADIENT_RECT rect{0, 1};
  EXPECT_TRUE(GradientFill(canvas.dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(canvas.Pixel(0, 1), 0xFF000000u);
  EXPECT_EQ(canvas.Pixel(4, 0), 0x00FF8000u);
  EXPECT_EQ(canvas.Pixel(2, 0), 0x80804000u);
  GRADIENT_RECT beyond{0, 2};
  EXPECT_FALSE(GradientFill(canvas.dc, vertices, 2, &beyond, 1, GRADIENT_FILL_RECT_H));
  TRIVERTEX corners[] = {{0, 0, 0xFF00, 0, 0, 0}, {5, 0, 0xFF00, 0, 0, 0}, {0, 2, 0xFF00, 0, 0, 0}};
  GRADIENT_TRIANGLE triangle{0, 1, 2};
  canvas.Fill(0);
  EXPECT_TRUE(GradientFill(canvas.dc, corners, 3, &triangle, 1, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(canvas.Picture(0xFF0000), "####.\n#....\n");
}

}  // namespace
