#include <gtest/gtest.h>
#include <wdm.h>

#include "platform/base/utf16_text.h"

namespace {

PVOID RoutineNamed(const WCHAR* name) {
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  return MmGetSystemRoutineAddress(&text);
}

TEST(SystemRoutineAddressTest, NamesTheKernelsRoutinesAndNothingElse) {
  EXPECT_EQ(RoutineNamed(u"KeSetEvent"), reinterpret_cast<PVOID>(&KeSetEvent));
  EXPECT_EQ(RoutineNamed(u"ZwCancelIoFile"), reinterpret_cast<PVOID>(&ZwCancelIoFile));
  for (const WCHAR* unknown : {u"KeNoSuchRoutine", u"", u"Ke SetEvent", u"../KeSetEvent", u"memcpy", u"Ke\u00e9"}) {
    EXPECT_EQ(RoutineNamed(unknown), nullptr) << platform::NarrowUtf16(unknown);
  }
  EXPECT_EQ(MmGetSystemRoutineAddress(nullptr), nullptr);
}

}  // namespace
