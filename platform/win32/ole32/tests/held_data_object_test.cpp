// The data object that holds its media: copies handed out, streams read whole by each reader,
// formats found by format, aspect, index and medium with the documented failures, rendered
// formats told the index asked; and ReleaseStgMedium's ownership rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/guid.h"
#include "platform/base/winerror.h"
#include "platform/win32/ole32/held_data_object.h"
#include "platform/win32/ole32/hglobal_stream.h"
#include "platform/win32/ole32/storage_medium.h"

namespace {

using platform::win32::ole32::BlockOfBytes;
using platform::win32::ole32::HeldDataObject;

constexpr CLIPFORMAT kText = 13;
constexpr CLIPFORMAT kContents = 0xC200;

std::string TextOf(HGLOBAL block) {
  auto* bytes = static_cast<const char*>(GlobalLock(block));
  std::string text(bytes, GlobalSize(block));
  GlobalUnlock(block);
  return text;
}

std::string ReadAll(IStream* stream) {
  std::string text;
  char piece[8];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(piece, sizeof(piece), &read)) && read != 0) text.append(piece, read);
  return text;
}

FORMATETC Format(CLIPFORMAT cf, DWORD tymed, LONG lindex = -1) {
  return FORMATETC{cf, nullptr, DVASPECT_CONTENT, lindex, tymed};
}

// A stream's owner that counts its release.
struct CountingOwner final : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
  ULONG count = 1;
};

TEST(HeldDataObject, HandsOutCopiesOfWhatItWasGiven) {
  HeldDataObject* data = HeldDataObject::Create();
  FORMATETC text = Format(kText, TYMED_HGLOBAL);
  STGMEDIUM given{};
  given.tymed = TYMED_HGLOBAL;
  given.hGlobal = BlockOfBytes("one", 3);
  // Without fRelease the object copies: the caller's block is still the caller's.
  ASSERT_EQ(data->SetData(&text, &given, FALSE), S_OK);
  std::memcpy(GlobalLock(given.hGlobal), "two", 3);
  GlobalUnlock(given.hGlobal);
  STGMEDIUM got{};
  ASSERT_EQ(data->GetData(&text, &got), S_OK);
  EXPECT_EQ(got.tymed, TYMED_HGLOBAL);
  EXPECT_NE(got.hGlobal, given.hGlobal);
  EXPECT_EQ(TextOf(got.hGlobal), "one");
  ReleaseStgMedium(&got);
  EXPECT_EQ(got.tymed, TYMED_NULL);
  // With fRelease the object takes it (and frees it with itself); a second SetData replaces.
  ASSERT_EQ(data->SetData(&text, &given, TRUE), S_OK);
  ASSERT_EQ(data->GetData(&text, &got), S_OK);
  EXPECT_EQ(TextOf(got.hGlobal), "two");
  ReleaseStgMedium(&got);
  data->Release();
}

TEST(HeldDataObject, EveryReaderOfAStreamGetsAllOfIt) {
  HeldDataObject* data = HeldDataObject::Create();
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(stream->Write("streamed", 8, nullptr), S_OK);
  FORMATETC contents = Format(kContents, TYMED_ISTREAM);
  STGMEDIUM given{};
  given.tymed = TYMED_ISTREAM;
  given.pstm = stream;
  ASSERT_EQ(data->SetData(&contents, &given, TRUE), S_OK);
  for (int reader = 0; reader < 2; ++reader) {
    STGMEDIUM got{};
    ASSERT_EQ(data->GetData(&contents, &got), S_OK);
    ASSERT_EQ(got.tymed, TYMED_ISTREAM);
    EXPECT_EQ(ReadAll(got.pstm), "streamed");
    ReleaseStgMedium(&got);
  }
  data->Release();
}

TEST(HeldDataObject, FindsFormatsByFormatAspectIndexAndMedium) {
  HeldDataObject* data = HeldDataObject::Create();
  ASSERT_EQ(data->HoldBytes(kText, "t", 1), S_OK);
  LONG renderedIndex = -2;
  data->Offer(Format(kContents, TYMED_HGLOBAL | TYMED_ISTREAM), [&](const FORMATETC& asked, STGMEDIUM* medium) {
    renderedIndex = asked.lindex;
    EXPECT_EQ(asked.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = BlockOfBytes("file", 4);
    medium->pUnkForRelease = nullptr;
    return S_OK;
  });
  FORMATETC kept3 = Format(0xC300, TYMED_HGLOBAL, 3);
  STGMEDIUM third{};
  third.tymed = TYMED_HGLOBAL;
  third.hGlobal = BlockOfBytes("3", 1);
  ASSERT_EQ(data->SetData(&kept3, &third, TRUE), S_OK);

  struct Case {
    FORMATETC asked;
    HRESULT answer;
  } cases[] = {
      {Format(kText, TYMED_HGLOBAL), S_OK},
      {Format(kText, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
      {Format(kText, TYMED_ISTREAM), DV_E_TYMED},
      {FORMATETC{kText, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
      {Format(1, TYMED_HGLOBAL), DV_E_FORMATETC},
      {Format(0xC300, TYMED_HGLOBAL, 3), S_OK},
      {Format(0xC300, TYMED_HGLOBAL, 4), DV_E_LINDEX},
      {Format(kContents, TYMED_HGLOBAL, 7), S_OK},  // kept for index -1: every index
  };
  for (Case& k : cases) {
    EXPECT_EQ(data->QueryGetData(&k.asked), k.answer) << k.asked.cfFormat << " " << k.asked.lindex;
  }
  FORMATETC seventh = Format(kContents, TYMED_HGLOBAL, 7);
  STGMEDIUM got{};
  ASSERT_EQ(data->GetData(&seventh, &got), S_OK);
  EXPECT_EQ(renderedIndex, 7);
  EXPECT_EQ(TextOf(got.hGlobal), "file");
  ReleaseStgMedium(&got);

  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC listed[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(formats->Next(4, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(listed[0].cfFormat, kText);
  EXPECT_EQ(listed[1].cfFormat, kContents);
  EXPECT_EQ(listed[1].tymed, static_cast<DWORD>(TYMED_HGLOBAL | TYMED_ISTREAM));
  EXPECT_EQ(listed[2].lindex, 3);
  formats->Release();
  data->Release();
}

TEST(ReleaseStgMedium, AnOwnedMediumIsLeftToItsOwner) {
  CountingOwner owner;
  HGLOBAL block = BlockOfBytes("kept", 4);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  medium.pUnkForRelease = &owner;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(owner.count, 0u);
  EXPECT_EQ(TextOf(block), "kept");  // still the owner's block
  EXPECT_EQ(GlobalFree(block), nullptr);
  ReleaseStgMedium(&medium);  // TYMED_NULL now: nothing
  ReleaseStgMedium(nullptr);
}

}  // namespace
