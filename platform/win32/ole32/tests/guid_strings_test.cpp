// GUID text: the braced form both ways, and new GUIDs.
#include "platform/win32/ole32/guid_strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/ole32/task_memory.h"

namespace {

// {21AA4116-8506-47D3-B81B-B6EB1BFF8459}
constexpr GUID kSample = {0x21AA4116, 0x8506, 0x47D3, {0xB8, 0x1B, 0xB6, 0xEB, 0x1B, 0xFF, 0x84, 0x59}};

TEST(GuidStringsTest, TheBracedFormIsReadInEitherCaseAndNothingElse) {
  struct Case {
    const char16_t* text;
    HRESULT clsidResult;
    HRESULT iidResult;
  } cases[] = {
      {u"{21AA4116-8506-47D3-B81B-B6EB1BFF8459}", S_OK, S_OK},
      {u"{21aa4116-8506-47d3-b81b-b6eb1bff8459}", S_OK, S_OK},
      {u"21AA4116-8506-47D3-B81B-B6EB1BFF8459", CO_E_CLASSSTRING, E_INVALIDARG},    // no braces (and no ProgID)
      {u"{21AA4116-8506-47D3-B81B-B6EB1BFF845}", CO_E_CLASSSTRING, E_INVALIDARG},   // short
      {u"{21AA4116-8506-47D3-B81B-B6EB1BFF84590}", CO_E_CLASSSTRING, E_INVALIDARG}, // long
      {u"{21AA4116x8506-47D3-B81B-B6EB1BFF8459}", CO_E_CLASSSTRING, E_INVALIDARG},  // a dash missing
      {u"{21AA4116-8506-47D3-B81B-B6EB1BFF845G}", CO_E_CLASSSTRING, E_INVALIDARG},  // not hex
      {u"", CO_E_CLASSSTRING, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.text));
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.clsidResult);
    EXPECT_EQ(clsid, c.clsidResult == S_OK ? kSample : CLSID_NULL);
    IID iid = kSample;
    EXPECT_EQ(IIDFromString(c.text, &iid), c.iidResult);
    EXPECT_EQ(iid, c.iidResult == S_OK ? kSample : IID_NULL);
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromString(u"{21AA4116-8506-47D3-B81B-B6EB1BFF8459}", nullptr), E_INVALIDARG);
}

TEST(GuidStringsTest, TextIsWrittenInUppercaseWithItsTerminator) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{21AA4116-8506-47D3-B81B-B6EB1BFF8459}");
  CoTaskMemFree(text);
  ASSERT_EQ(StringFromIID(kSample, &text), S_OK);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, kSample);
  CoTaskMemFree(text);

  WCHAR buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0) << "no room for the terminator";
  EXPECT_EQ(buffer[0], u'#') << "nothing written";
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{21AA4116-8506-47D3-B81B-B6EB1BFF8459}");
}

TEST(GuidStringsTest, NewGuidsAreRandomVersionFour) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID guid{};
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
