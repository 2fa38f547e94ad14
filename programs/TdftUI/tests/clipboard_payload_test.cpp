// The clipboard payloads between the two computers: what is sent, and which received payloads
// are taken; a malformed one from a hostile peer is dropped whole.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "programs/TdftUI/clipboard_payload.h"

namespace {

FILEDESCRIPTORW Descriptor(const std::u16string& path) {
  FILEDESCRIPTORW descriptor{};
  descriptor.dwFlags = 0x44;
  std::copy(path.begin(), path.end(), descriptor.cFileName);
  return descriptor;
}

std::vector<BYTE> GoodList() {
  return MakeFileListPayload(u"C:\\docs", 1, {Descriptor(u"C:\\docs\\tree"), Descriptor(u"C:\\docs\\tree\\a.txt")});
}

TEST(ClipboardPayloadTest, WellFormedPayloadsOfEachKindAreTaken) {
  const ReceivedClipboard text = [] {
    const std::vector<BYTE> payload = MakeTextPayload(u"hello");
    EXPECT_EQ(payload.size(), 12u);
    return ReadClipboardPayload(payload.data(), static_cast<ULONG>(payload.size()));
  }();
  EXPECT_EQ(text.kind, ReceivedClipboard::kText);
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text.text)), u"hello");

  const std::vector<BYTE> bits(4 * 3 * 2, 0x5A);  // 4 x 3 pixels, 2 bytes each, rows of 8 bytes
  const std::vector<BYTE> bitmapPayload = MakeBitmapPayload(4, 3, bits);
  const ReceivedClipboard bitmap =
      ReadClipboardPayload(bitmapPayload.data(), static_cast<ULONG>(bitmapPayload.size()));
  EXPECT_EQ(bitmap.kind, ReceivedClipboard::kBitmap);
  EXPECT_EQ(bitmap.width, 4);
  EXPECT_EQ(bitmap.height, 3);
  EXPECT_EQ(bitmap.bits, bits);

  const std::vector<BYTE> listPayload = GoodList();
  EXPECT_EQ(listPayload.size(), 1124u + 592u * 2);
  const ReceivedClipboard list = ReadClipboardPayload(listPayload.data(), static_cast<ULONG>(listPayload.size()));
  ASSERT_EQ(list.kind, ReceivedClipboard::kFileList);
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(list.baseFolder)), u"C:\\docs");
  EXPECT_EQ(list.descriptors.size(), 2u);
}

TEST(ClipboardPayloadTest, AnUnterminatedTextGetsItsTerminatorAndStopsAtTheFirstOne) {
  const char16_t chars[] = {u'a', u'b', 0, u'c'};
  ReceivedClipboard text = ReadClipboardPayload(reinterpret_cast<const BYTE*>(chars), sizeof chars);
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text.text)), u"ab");
  const char16_t open[] = {u'x', u'y', u'z'};
  text = ReadClipboardPayload(reinterpret_cast<const BYTE*>(open), sizeof open - 1);  // an odd byte count too
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text.text)), u"xy");
}

TEST(ClipboardPayloadTest, MalformedPayloadsAreDropped) {
  auto putULong = [](std::vector<BYTE>* payload, size_t offset, ULONG value) {
    std::memcpy(payload->data() + offset, &value, sizeof value);
  };
  auto descriptorName = [](std::vector<BYTE>* payload, size_t index) {
    return reinterpret_cast<char16_t*>(payload->data() + 532 + 592 * index + 72);
  };
  struct Case {
    const char* what;
    std::function<std::vector<BYTE>()> make;
  } cases[] = {
      {"empty", [] { return std::vector<BYTE>(); }},
      {"bitmap head cut", [] { return std::vector<BYTE>{2, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0}; }},
      {"bitmap width 0", [] { return MakeBitmapPayload(0, 3, std::vector<BYTE>(8)); }},
      {"bitmap height 16385", [] { return MakeBitmapPayload(4, 16385, std::vector<BYTE>(8)); }},
      {"bitmap width 2^31", [] { return MakeBitmapPayload(0x80000000u, 1, std::vector<BYTE>(8)); }},
      {"list one byte short", [] { auto p = GoodList(); p.pop_back(); return p; }},
      {"list one byte long", [] { auto p = GoodList(); p.push_back(0); return p; }},
      {"list count overflows", [&] { auto p = GoodList(); putULong(&p, 4, 0xFFFFFFFFu); return p; }},
      {"list base unterminated",
       [] { auto p = GoodList(); std::fill(p.begin() + 8, p.begin() + 528, BYTE{'a'}); return p; }},
      {"list base relative", [] { return MakeFileListPayload(u"docs", 1, {Descriptor(u"docs\\a")}); }},
      {"list path unterminated",
       [&] { auto p = GoodList(); std::fill(descriptorName(&p, 1), descriptorName(&p, 1) + 260, u'a'); return p; }},
      {"list path outside the base", [] { return MakeFileListPayload(u"C:\\docs", 1, {Descriptor(u"C:\\other\\a")}); }},
      {"list path climbs out", [] { return MakeFileListPayload(u"C:\\docs", 1, {Descriptor(u"C:\\docs\\..\\x")}); }},
      {"list path a prefix only", [] { return MakeFileListPayload(u"C:\\docs", 1, {Descriptor(u"C:\\docsx\\a")}); }},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> payload = c.make();
    EXPECT_EQ(ReadClipboardPayload(payload.data(), static_cast<ULONG>(payload.size())).kind, ReceivedClipboard::kNone)
        << c.what;
  }
}

}  // namespace
