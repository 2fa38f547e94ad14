// The OLE clipboard between threads of one program: formats rendered from the object when a
// reader asks (a stream's bytes as a block), indexed formats answered by the object itself,
// flushing, replacement by another object, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/ole32/hglobal_stream.h"
#include "platform/win32/ole32/ole_clipboard.h"
#include "platform/win32/ole32/storage_medium.h"
#include "platform/win32/ole32/tests/drag_test_support.h"
#include "platform/win32/user32/clipboard.h"

namespace {

using namespace ole_test;
using platform::win32::ole32::BlockOfBytes;
using platform::win32::ole32::HeldDataObject;

constexpr CLIPFORMAT kStreamed = 0xC321;
constexpr CLIPFORMAT kIndexed = 0xC322;

// Text as CF_UNICODETEXT, a format only offered as a stream, and one rendered by index.
HeldDataObject* Offer(const std::u16string& text) {
  HeldDataObject* data = HeldDataObject::Create();
  data->HoldBytes(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  data->Offer(FORMATETC{kStreamed, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, [](const FORMATETC&, STGMEDIUM* m) {
    m->tymed = TYMED_ISTREAM;
    CreateStreamOnHGlobal(nullptr, TRUE, &m->pstm);
    m->pstm->Write("from a stream", 13, nullptr);
    return S_OK;
  });
  data->Offer(FORMATETC{kIndexed, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, [](const FORMATETC& asked, STGMEDIUM* m) {
    std::string item = "item " + std::to_string(asked.lindex);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = BlockOfBytes(item.data(), item.size());
    return S_OK;
  });
  return data;
}

// What the clipboard holds for `format`, read as any program reads it.
std::string ClipboardBytes(UINT format) {
  if (!OpenClipboard(nullptr)) return "<not open>";
  std::string bytes = "<none>";
  if (HANDLE held = GetClipboardData(format)) {
    bytes.assign(static_cast<const char*>(GlobalLock(held)), GlobalSize(held));
    GlobalUnlock(held);
  }
  CloseClipboard();
  return bytes;
}

std::u16string ClipboardText() {
  std::string bytes = ClipboardBytes(CF_UNICODETEXT);
  std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  return text.substr(0, text.find(u'\0'));
}

ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class OleClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  OleWindowThread owner{RECT{0, 0, 5, 5}, Running(nullptr)};
};

TEST_F(OleClipboardTest, ReadersGetTheObjectsDataRenderedWhenTheyAsk) {
  HeldDataObject* data = Offer(u"copied text");
  HRESULT set = E_FAIL;
  owner.Run([&] { set = OleSetClipboard(data); });
  ASSERT_EQ(set, S_OK);
  EXPECT_EQ(References(data), 2u);  // the clipboard keeps one
  EXPECT_EQ(OleIsCurrentClipboard(data), S_OK);
  EXPECT_TRUE(IsClipboardFormatAvailable(kStreamed));
  EXPECT_EQ(ClipboardText(), u"copied text");
  EXPECT_EQ(ClipboardBytes(kStreamed), "from a stream");

  // The program's own object answers through OleGetClipboard, by index too.
  IDataObject* view = nullptr;
  ASSERT_EQ(OleGetClipboard(&view), S_OK);
  FORMATETC third{kIndexed, nullptr, DVASPECT_CONTENT, 3, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(view->GetData(&third, &medium), S_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal)), "item 3");
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  view->Release();

  // Flushing renders what is left and lets the object go; the data stays.
  HRESULT flushed = E_FAIL;
  owner.Run([&] { flushed = OleFlushClipboard(); });
  EXPECT_EQ(flushed, S_OK);
  EXPECT_EQ(References(data), 1u);
  EXPECT_EQ(OleIsCurrentClipboard(data), S_FALSE);
  EXPECT_EQ(ClipboardText(), u"copied text");
  EXPECT_EQ(ClipboardBytes(kIndexed), "item -1");

  // Now OleGetClipboard reads the clipboard itself: blocks, or a stream made of one.
  ASSERT_EQ(OleGetClipboard(&view), S_OK);
  FORMATETC streamed{kStreamed, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
  ASSERT_EQ(view->GetData(&streamed, &medium), S_OK);
  ASSERT_EQ(medium.tymed, TYMED_ISTREAM);
  char read[32] = {};
  ULONG got = 0;
  medium.pstm->Read(read, sizeof(read), &got);
  EXPECT_EQ(std::string(read, got), "from a stream");
  ReleaseStgMedium(&medium);
  FORMATETC indexed{kIndexed, nullptr, DVASPECT_CONTENT, 3, TYMED_HGLOBAL};
  EXPECT_EQ(view->QueryGetData(&indexed), DV_E_LINDEX);
  view->Release();
  data->Release();
}

TEST_F(OleClipboardTest, AnotherObjectTakesThePlaceAndTheFirstIsLetGo) {
  HeldDataObject* first = Offer(u"first");
  HeldDataObject* second = Offer(u"second");
  OleWindowThread other{RECT{0, 0, 5, 5}, Running(nullptr)};
  HRESULT set = E_FAIL;
  owner.Run([&] { set = OleSetClipboard(first); });
  ASSERT_EQ(set, S_OK);
  other.Run([&] { set = OleSetClipboard(second); });
  ASSERT_EQ(set, S_OK);
  EXPECT_EQ(References(first), 1u);
  EXPECT_EQ(OleIsCurrentClipboard(first), S_FALSE);
  EXPECT_EQ(OleIsCurrentClipboard(second), S_OK);
  EXPECT_EQ(ClipboardText(), u"second");
  // A null object empties the clipboard.
  other.Run([&] { set = OleSetClipboard(nullptr); });
  EXPECT_EQ(set, S_OK);
  EXPECT_EQ(References(second), 1u);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  first->Release();
  second->Release();
}

TEST_F(OleClipboardTest, TheOwnersLastUninitializeLeavesTheDataOnTheClipboard) {
  HeldDataObject* data = Offer(u"kept");
  HRESULT set = E_FAIL;
  owner.Run([&] {
    OleInitialize(nullptr);  // a second time: the first uninitialize keeps the object
    set = OleSetClipboard(data);
    OleUninitialize();
  });
  ASSERT_EQ(set, S_OK);
  EXPECT_EQ(OleIsCurrentClipboard(data), S_OK);
  owner.Run([] { OleUninitialize(); });
  EXPECT_EQ(OleIsCurrentClipboard(data), S_FALSE);
  EXPECT_EQ(References(data), 1u);
  EXPECT_EQ(ClipboardText(), u"kept");
  data->Release();
}

TEST_F(OleClipboardTest, Refusals) {
  HeldDataObject* data = Offer(u"refused");
  // This thread has not initialised OLE.
  EXPECT_EQ(OleSetClipboard(data), CO_E_NOTINITIALIZED);
  EXPECT_EQ(OleGetClipboard(nullptr), E_INVALIDARG);
  // Held open by another thread.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HRESULT set = S_OK;
  owner.Run([&] { set = OleSetClipboard(data); });
  CloseClipboard();
  EXPECT_EQ(set, CLIPBRD_E_CANT_OPEN);
  EXPECT_EQ(References(data), 1u);
  data->Release();
}

}  // namespace
