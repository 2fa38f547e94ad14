// The drawing classes: objects that own GDI objects, DCs that select them and answer what they
// replaced, and the DCs of a window.
#include <afxwin.h>

#include <gtest/gtest.h>

namespace {

TEST(DrawingClasses, SelectingAnswersThePreviousObjectAndOwnersDeleteTheirs) {
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  CClientDC screen(nullptr);  // a bitmap compatible with a new memory DC would be monochrome
  CBitmap canvas;
  ASSERT_TRUE(canvas.CreateCompatibleBitmap(&screen, 8, 8));
  CBitmap* original = memory.SelectObject(&canvas);
  ASSERT_NE(original, nullptr) << "the DC's first bitmap, as a temporary object";
  CBrush red(RGB(255, 0, 0));
  CBrush* before = memory.SelectObject(&red);
  RECT all{0, 0, 8, 8};
  FillRect(memory, &all, red);
  EXPECT_EQ(GetPixel(memory, 3, 3), RGB(255, 0, 0));
  EXPECT_EQ(memory.SelectObject(before), &red) << "the program's own object comes back as itself";
  EXPECT_EQ(CGdiObject::FromHandle(red.m_hObject), &red);
  BITMAP info{};
  EXPECT_EQ(canvas.GetBitmap(&info), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(info.bmWidth, 8);
  HGDIOBJ originalHandle = original->m_hObject;
  EXPECT_EQ(memory.SelectObject(original), &canvas);
  CWnd::DeleteTempMap();
  EXPECT_EQ(GetObjectType(originalHandle), static_cast<DWORD>(OBJ_BITMAP))
      << "the clean-up of temporary objects leaves the GDI objects they stood for";
  CWnd::DeleteTempMap();
}

TEST(DrawingClasses, APointFontIsSizedForTheScreen) {
  CFont font;
  ASSERT_TRUE(font.CreatePointFont(90, u"Tahoma"));
  LOGFONTW logfont{};
  ASSERT_EQ(font.GetObject(sizeof(logfont), &logfont), static_cast<int>(sizeof(logfont)));
  EXPECT_EQ(logfont.lfHeight, -12) << "9 points at 96 dots an inch";
  EXPECT_EQ(std::u16string(logfont.lfFaceName), u"Tahoma");
}

class CPaintedWindow : public CWnd {
 public:
  int paints = 0;

 protected:
  void OnPaint() {
    CPaintDC dc(this);
    CBrush blue(RGB(0, 0, 255));
    FillRect(dc, &dc.m_ps.rcPaint, blue);
    ++paints;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPaintedWindow, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(DrawingClasses, APaintDcPaintsAndValidatesAndAClientDcIsReleased) {
  CPaintedWindow wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Painted", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr));
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.paints, 1);
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.paints, 1) << "EndPaint validated the window";
  {
    CClientDC dc(&wnd);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255));
  }
  wnd.DestroyWindow();
  CWnd::DeleteTempMap();
}

}  // namespace
