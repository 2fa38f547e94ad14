#include "platform/mfc/collections.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CShape : public CObject {
  DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CCircle : public CShape {
  DECLARE_DYNCREATE(CCircle)
};
IMPLEMENT_DYNCREATE(CCircle, CShape)

class CUndeclared : public CCircle {};

TEST(Object, RuntimeClassesWalkTheirBases) {
  CCircle circle;
  CUndeclared undeclared;
  CObject* asObject = &circle;
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(CShape().IsKindOf(RUNTIME_CLASS(CCircle)));
  EXPECT_STREQ(undeclared.GetRuntimeClass()->m_lpszClassName, "CCircle") << "the nearest declared class answers";
  EXPECT_EQ(DYNAMIC_DOWNCAST(CCircle, asObject), &circle);
  CObject* shape = RUNTIME_CLASS(CCircle)->CreateObject();
  ASSERT_NE(shape, nullptr);
  EXPECT_TRUE(shape->IsKindOf(RUNTIME_CLASS(CCircle)));
  delete shape;
  EXPECT_EQ(RUNTIME_CLASS(CShape)->CreateObject(), nullptr) << "only DYNCREATE classes are made by name";
}

TEST(Collections, ArraysRefuseIndexesOutOfRange) {
  CStringArray names;
  EXPECT_EQ(names.Add(u"a"), 0);
  EXPECT_EQ(names.Add(CString(u"c")), 1);
  names.InsertAt(1, u"b");
  names.SetAtGrow(4, u"e");
  ASSERT_EQ(names.GetSize(), 5);
  EXPECT_EQ(names[1], CString(u"b"));
  EXPECT_TRUE(names[3].IsEmpty());
  EXPECT_TRUE(names.GetAt(9).IsEmpty());
  names.SetAt(9, u"ignored");
  names.RemoveAt(-1);
  names.RemoveAt(2, 99);
  EXPECT_EQ(names.GetSize(), 2) << "a count past the end removes to the end";
  CDWordArray numbers;
  numbers.SetSize(3);
  EXPECT_EQ(numbers.GetUpperBound(), 2);
  EXPECT_EQ(numbers[2], 0u);
}

TEST(Collections, ListsKeepPositionsAcrossInsertsAndRemoves) {
  CStringList list;
  POSITION b = list.AddTail(u"b");
  list.AddHead(u"a");
  list.InsertAfter(b, u"d");
  list.InsertAfter(b, u"c");
  list.RemoveAt(list.Find(u"a"));
  std::u16string forward;
  for (POSITION p = list.GetHeadPosition(); p != nullptr;) forward += std::u16string(list.GetNext(p).View());
  EXPECT_EQ(forward, u"bcd");
  std::u16string backward;
  for (POSITION p = list.GetTailPosition(); p != nullptr;) backward += std::u16string(list.GetPrev(p).View());
  EXPECT_EQ(backward, u"dcb");
  EXPECT_EQ(list.GetAt(list.FindIndex(1)), CString(u"c"));
  EXPECT_EQ(list.FindIndex(3), nullptr);
  EXPECT_EQ(list.RemoveTail(), CString(u"d"));
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(Collections, MapsLookUpAndIterateEveryEntryOnce) {
  int one = 1, two = 2;
  CMapStringToPtr map(10);
  map.SetAt(u"SECTION", &one);
  map[u"OTHER"] = &two;
  map.SetAt(u"SECTION", &two);
  void* found = nullptr;
  EXPECT_TRUE(map.Lookup(u"SECTION", found));
  EXPECT_EQ(found, &two);
  EXPECT_FALSE(map.Lookup(u"section", found)) << "keys are case-sensitive";
  int visited = 0;
  for (POSITION p = map.GetStartPosition(); p != nullptr; ++visited) {
    CString key;
    void* value = nullptr;
    map.GetNextAssoc(p, key, value);
    EXPECT_EQ(value, &two);
  }
  EXPECT_EQ(visited, 2);
  EXPECT_TRUE(map.RemoveKey(u"OTHER"));
  EXPECT_FALSE(map.RemoveKey(u"OTHER"));
  EXPECT_EQ(map.GetCount(), 1);
}

}  // namespace
