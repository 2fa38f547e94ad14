#include "platform/base/guid_control.h"

#include <gtest/gtest.h>

namespace {

DEFINE_GUID(kSample, 0x0123ABCD, 0x4567, 0x89EF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF);

TEST(Guid, FormatsUppercaseAndParsesBack) {
  EXPECT_EQ(platform::FormatGuid(kSample), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(platform::FormatGuidNarrow(kSample), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  GUID parsed{};
  ASSERT_TRUE(platform::ParseGuid(u"{0123abcd-4567-89ef-0123-456789AbCdEf}", parsed));
  EXPECT_TRUE(parsed == kSample);
  GUID narrow{};
  ASSERT_TRUE(platform::ParseGuid(std::string_view("{0123ABCD-4567-89EF-0123-456789ABCDEF}"), narrow));
  EXPECT_TRUE(IsEqualGUID(narrow, kSample));
}

TEST(Guid, RefusesAnythingButTheBracedForm) {
  const std::u16string_view cases[] = {
      u"",
      u"0123ABCD-4567-89EF-0123-456789ABCDEF",     // no braces
      u"{0123ABCD-4567-89EF-0123-456789ABCDEF",    // no closing brace
      u"{0123ABCD-4567-89EF-0123-456789ABCDEF} ",  // trailing space
      u"{0123ABCD-4567-89EF-0123-456789ABCDE}",    // digit missing
      u"{0123ABCD-4567-89EF-0123-456789ABCDEF0}",  // digit extra
      u"{0123ABCD_4567-89EF-0123-456789ABCDEF}",   // wrong separator
      u"{0123ABCD-456789EF-0123-456789ABCDEF-}",   // dash moved
      u"{0123ABCG-4567-89EF-0123-456789ABCDEF}",   // not hex
      u"{ 123ABCD-4567-89EF-0123-456789ABCDEF}",   // space inside
      u"{0123ABCD-4567-89EF-0123-456789ABCD\uFF25F}",  // fullwidth E
      u"(0123ABCD-4567-89EF-0123-456789ABCDEF)",
  };
  for (std::u16string_view bad : cases) {
    GUID out = kSample;
    EXPECT_FALSE(platform::ParseGuid(bad, out));
    EXPECT_TRUE(out == kSample);
  }
}

TEST(Guid, EqualityLooksAtEverySixteenBytes) {
  for (size_t i = 0; i < sizeof(GUID); ++i) {
    GUID other = kSample;
    reinterpret_cast<UCHAR*>(&other)[i] ^= 0x01;
    EXPECT_FALSE(other == kSample) << i;
    EXPECT_TRUE(other != kSample) << i;
  }
}

}  // namespace
