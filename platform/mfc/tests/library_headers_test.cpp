// A program includes the library by its own header names and gets its classes.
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
}

}  // namespace
