// A program includes the library by its own header names and gets its classes.
#include <afxcmn.h>
#include <afxext.h>
#include <afxtempl.h>
#include <afxwin.h>

#include <gtest/gtest.h>

namespace {

TEST(LibraryHeaders, GiveTheClassesByTheirHeaderNames) {
  CArray<CRect> rects;
  rects.Add(CRect(0, 0, 2, 2));
  CStringList names;
  names.AddTail(CString(u"a"));
  EXPECT_EQ(rects[0].Width(), 2);
  EXPECT_EQ(names.GetCount(), 1);
  EXPECT_TRUE(RUNTIME_CLASS(CStatusBar)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(RUNTIME_CLASS(CListCtrl)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
}

}  // namespace
