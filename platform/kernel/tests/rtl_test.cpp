#include "platform/kernel/rtl_string_control.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/debug_log.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/pool_control.h"
#include "platform/kernel/rtl_memory.h"
#include "platform/kernel/rtl_version_control.h"

namespace {

std::u16string Text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / sizeof(WCHAR)); }

// A UNICODE_STRING over a buffer of `capacityBytes`, filled with a marker so writes past the
// text show.
struct Buffer {
  WCHAR data[16];
  UNICODE_STRING s;
  explicit Buffer(USHORT capacityBytes, const char16_t* initial = u"") {
    for (WCHAR& c : data) c = u'#';
    s.Buffer = data;
    s.MaximumLength = capacityBytes;
    s.Length = 0;
    for (; initial[s.Length / 2] != 0; s.Length += 2) data[s.Length / 2] = initial[s.Length / 2];
  }
};

TEST(RtlString, InitCountsUnitsWithoutTheTerminator) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, u"\\Device\\X");
  EXPECT_EQ(s.Length, 18);
  EXPECT_EQ(s.MaximumLength, 20);
  RtlInitUnicodeString(&s, nullptr);
  EXPECT_EQ(s.Length, 0);
  EXPECT_EQ(s.MaximumLength, 0);
  EXPECT_EQ(s.Buffer, nullptr);
  ANSI_STRING a;
  RtlInitAnsiString(&a, "abc");
  EXPECT_EQ(a.Length, 3);
  EXPECT_EQ(a.MaximumLength, 4);
  UNICODE_STRING constant = RTL_CONSTANT_STRING(u"DISP01");
  EXPECT_EQ(constant.Length, 12);
  EXPECT_EQ(constant.MaximumLength, 14);
}

TEST(RtlString, CopyAndAppendStayWithinTheDestination) {
  struct Case {
    const char* what;
    USHORT capacity;
    const char16_t* initial;
    const char16_t* source;
    bool append;
    NTSTATUS status;
    std::u16string result;
    WCHAR after;  // the unit behind the text: a terminator when there was room, else untouched
  } cases[] = {
      {"copy fits with room", 10, u"", u"abc", false, STATUS_SUCCESS, u"abc", u'\0'},
      {"copy fills exactly", 6, u"", u"abc", false, STATUS_SUCCESS, u"abc", u'#'},
      {"copy is cut", 4, u"", u"abc", false, STATUS_SUCCESS, u"ab", u'#'},
      {"copy odd capacity", 5, u"", u"abc", false, STATUS_SUCCESS, u"ab", u'#'},
      {"append fits", 12, u"ab", u"cd", true, STATUS_SUCCESS, u"abcd", u'\0'},
      {"append exactly", 8, u"ab", u"cd", true, STATUS_SUCCESS, u"abcd", u'#'},
      {"append too long", 6, u"ab", u"cd", true, STATUS_BUFFER_TOO_SMALL, u"ab", u'#'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool counted : {false, true}) {
      if (!c.append && counted) continue;
      Buffer dest(c.capacity, c.initial);
      UNICODE_STRING source;
      RtlInitUnicodeString(&source, c.source);
      NTSTATUS status = STATUS_SUCCESS;
      if (!c.append)
        RtlCopyUnicodeString(&dest.s, &source);
      else
        status = counted ? RtlAppendUnicodeStringToString(&dest.s, &source) : RtlAppendUnicodeToString(&dest.s, c.source);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(Text(dest.s), c.result);
      EXPECT_EQ(dest.data[dest.s.Length / 2], c.after);
    }
  }
  Buffer dest(10, u"xy");
  RtlCopyUnicodeString(&dest.s, nullptr);
  EXPECT_EQ(dest.s.Length, 0);
}

TEST(RtlString, ComparisonOrdinalOrCaseInsensitive) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    BOOLEAN insensitive;
    int sign;
  } cases[] = {
      {u"abc", u"abc", FALSE, 0},  {u"abc", u"ABC", FALSE, 1},   {u"abc", u"ABC", TRUE, 0},
      {u"ab", u"abc", TRUE, -1},   {u"abd", u"abc", FALSE, 1},   {u"\u00e9t\u00e9", u"\u00c9T\u00c9", TRUE, 0},
      {u"", u"", TRUE, 0},         {u"a_", u"A^", TRUE, 1},
  };
  for (const Case& c : cases) {
    UNICODE_STRING a, b;
    RtlInitUnicodeString(&a, c.a);
    RtlInitUnicodeString(&b, c.b);
    LONG result = RtlCompareUnicodeString(&a, &b, c.insensitive);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << a.Length << " vs " << b.Length;
    EXPECT_EQ(RtlEqualUnicodeString(&a, &b, c.insensitive), c.sign == 0);
  }
}

TEST(RtlString, ConversionsBetweenUnicodeAndAnsi) {
  UNICODE_STRING wide;
  RtlInitUnicodeString(&wide, u"caf\u00e9 \u20ac \u4e2d");
  ANSI_STRING ansi{};
  ASSERT_EQ(RtlUnicodeStringToAnsiString(&ansi, &wide, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(std::string(ansi.Buffer, ansi.Length), "caf\xe9 \x80 ?");
  EXPECT_EQ(ansi.Buffer[ansi.Length], '\0');
  EXPECT_EQ(ansi.MaximumLength, ansi.Length + 1);

  UNICODE_STRING back{};
  ASSERT_EQ(RtlAnsiStringToUnicodeString(&back, &ansi, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(Text(back), u"caf\u00e9 \u20ac ?");
  EXPECT_EQ(back.Buffer[back.Length / 2], u'\0');
  RtlFreeUnicodeString(&back);
  RtlFreeAnsiString(&ansi);
  EXPECT_EQ(ansi.Buffer, nullptr);

  // Into a caller's buffer: the text and its terminator must fit, or nothing is written.
  char small[4] = {'#', '#', '#', '#'};
  ANSI_STRING into{0, 4, small};
  UNICODE_STRING four;
  RtlInitUnicodeString(&four, u"abcd");
  EXPECT_EQ(RtlUnicodeStringToAnsiString(&into, &four, FALSE), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(into.Length, 0);
  EXPECT_EQ(small[0], '#');
  UNICODE_STRING three;
  RtlInitUnicodeString(&three, u"abc");
  EXPECT_EQ(RtlUnicodeStringToAnsiString(&into, &three, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(std::string(small), "abc");

  Buffer exact(6);
  ANSI_STRING abc;
  RtlInitAnsiString(&abc, "abc");
  EXPECT_EQ(RtlAnsiStringToUnicodeString(&exact.s, &abc, FALSE), STATUS_BUFFER_OVERFLOW);
  Buffer roomy(8);
  EXPECT_EQ(RtlAnsiStringToUnicodeString(&roomy.s, &abc, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(Text(roomy.s), u"abc");

  // Allocated buffers count against the caller's module and fail when the pool does.
  platform::kernel::Pool::FailAllocationsWithTag(platform::kernel::kRtlStringPoolTag, 1);
  UNICODE_STRING failed{};
  EXPECT_EQ(RtlAnsiStringToUnicodeString(&failed, &abc, TRUE), STATUS_NO_MEMORY);
  platform::kernel::Pool::ClearInjectedFailures();
}

TEST(RtlString, IntegersToAndFromText) {
  struct ToText {
    ULONG value;
    ULONG base;
    USHORT capacity;
    NTSTATUS status;
    std::u16string text;
  } toText[] = {
      {0, 10, 32, STATUS_SUCCESS, u"0"},           {61440, 0, 32, STATUS_SUCCESS, u"61440"},
      {0xF00D, 16, 32, STATUS_SUCCESS, u"F00D"},   {5, 2, 32, STATUS_SUCCESS, u"101"},
      {8, 8, 32, STATUS_SUCCESS, u"10"},           {4294967295u, 10, 32, STATUS_SUCCESS, u"4294967295"},
      {123, 10, 6, STATUS_BUFFER_OVERFLOW, u""},   {123, 10, 8, STATUS_SUCCESS, u"123"},
      {1, 7, 32, STATUS_INVALID_PARAMETER, u""},
  };
  for (const ToText& c : toText) {
    SCOPED_TRACE(c.value);
    WCHAR data[16];
    UNICODE_STRING s{0, c.capacity, data};
    EXPECT_EQ(RtlIntegerToUnicodeString(c.value, c.base, &s), c.status);
    if (NT_SUCCESS(c.status)) { EXPECT_EQ(Text(s), c.text); }
  }

  struct FromText {
    const char16_t* text;
    ULONG base;
    NTSTATUS status;
    ULONG value;
  } fromText[] = {
      {u"123", 10, STATUS_SUCCESS, 123},          {u"-345", 10, STATUS_SUCCESS, 0u - 345},
      {u"xyz", 10, STATUS_SUCCESS, 0},            {u"+678abc", 10, STATUS_SUCCESS, 678},
      {u"+678abc", 16, STATUS_SUCCESS, 0x678ABC}, {u"  \t42", 0, STATUS_SUCCESS, 42},
      {u"0x1f", 0, STATUS_SUCCESS, 31},           {u"0o17", 0, STATUS_SUCCESS, 15},
      {u"0b101", 0, STATUS_SUCCESS, 5},           {u"0x1f", 16, STATUS_SUCCESS, 0},
      {u"12", 2, STATUS_SUCCESS, 1},              {u"", 10, STATUS_INVALID_PARAMETER, 0},
      {u"12", 3, STATUS_INVALID_PARAMETER, 0},
  };
  for (const FromText& c : fromText) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, c.text);
    ULONG value = 0xDEAD;
    EXPECT_EQ(RtlUnicodeStringToInteger(&s, c.base, &value), c.status) << c.base;
    if (NT_SUCCESS(c.status)) { EXPECT_EQ(value, c.value) << c.base; }
  }
}

TEST(RtlMemory, BlockRoutines) {
  UCHAR a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  UCHAR b[8] = {1, 2, 3, 9, 5, 6, 7, 8};
  EXPECT_EQ(RtlCompareMemory(a, b, 8), 3u);
  EXPECT_EQ(RtlCompareMemory(a, a, 8), 8u);
  EXPECT_EQ(RtlCompareMemory(a, b, 0), 0u);
  RtlMoveMemory(a + 1, a, 4);
  const UCHAR moved[] = {1, 1, 2, 3, 4, 6};
  EXPECT_EQ(RtlCompareMemory(a, moved, 6), 6u);
  RtlFillMemory(b, 8, 0xAB);
  RtlZeroMemory(b, 2);
  const UCHAR filled[] = {0, 0, 0xAB};
  EXPECT_EQ(RtlCompareMemory(b, filled, 3), 3u);
}

TEST(RtlVersion, ReportsTheComputersWindowsVersion) {
  RTL_OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 7601u);
  EXPECT_EQ(info.wServicePackMajor, 1);
  platform::kernel::SetWindowsVersion(6, 2);
  RTL_OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof(plain);
  ASSERT_EQ(RtlGetVersion(&plain), STATUS_SUCCESS);
  EXPECT_EQ(plain.dwMinorVersion, 2u);
  EXPECT_EQ(plain.dwBuildNumber, 9200u);
  platform::kernel::SetWindowsVersion(6, 1);
  plain.dwOSVersionInfoSize = 12;
  EXPECT_EQ(RtlGetVersion(&plain), STATUS_INVALID_PARAMETER);
}

TEST(RtlVersion, WdmVersionFollowsTheWindowsVersion) {
  struct Case {
    ULONG major, minor;
    bool wdm600, wdm130, wdm120;
  } cases[] = {
      {6, 1, true, true, true},
      {10, 0, true, true, true},
      {5, 2, false, true, true},
      {5, 1, false, false, true},
      {5, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    platform::kernel::SetWindowsVersion(c.major, c.minor);
    EXPECT_EQ(IoIsWdmVersionAvailable(6, 0x00) != FALSE, c.wdm600);
    EXPECT_EQ(IoIsWdmVersionAvailable(1, 0x30) != FALSE, c.wdm130);
    EXPECT_EQ(IoIsWdmVersionAvailable(1, 0x20) != FALSE, c.wdm120);
    EXPECT_TRUE(IoIsWdmVersionAvailable(1, 0x00));
  }
  platform::kernel::SetWindowsVersion(6, 1);
}

TEST(DbgPrint, WritesOneBoundedRecordToTheDebugLog) {
  platform::DebugLog::Clear();
  DbgPrint("ERROR IoCreateDevice -> %ws - %08x\n", u"\\Device\\HOSTPATCH", 0xC0000035u);
  KdPrint(("caf\xe9 %d\n", 7));
  std::string longText(600, 'x');
  DbgPrint("%s", longText.c_str());
  auto records = platform::DebugLog::Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "ERROR IoCreateDevice -> \\Device\\HOSTPATCH - c0000035\n");
  EXPECT_EQ(records[1], "caf\u00e9 7\n");
  EXPECT_EQ(records[2], std::string(511, 'x'));
}

}  // namespace
