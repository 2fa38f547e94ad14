#include "platform/win32/kernel32/private_profile.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

const char kSettings[] =
    "; a comment\r\n"
    "[Common]\r\n"
    "Name = \"Quoted value\"\r\n"
    "Single='single'\r\n"
    "Mismatch=\"left\r\n"
    "Empty=\r\n"
    "Int=42abc\r\n"
    "Neg=-5\r\n"
    "Hex=0x10\r\n"
    "Spaces =   padded   \n"
    "NoEquals\r\n"
    "[common]\r\n"
    "Late=second section\r\n"
    "[]\r\n"
    "Orphan=1\r\n"
    "[Other]\r\n"
    "Key=other\r\n";

// `text` in UTF-16 with its byte-order mark.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

class Profiles : public testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("Windows"));
    WriteHost(C("Windows/tdft.dat"), kSettings);
  }
  static std::u16string Read(const char16_t* section, const char16_t* key, const char16_t* fallback, DWORD size,
                             DWORD& returned, const char16_t* file = u"tdft.dat") {
    std::u16string buffer(size + 2, u'#');
    returned = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file);
    return buffer.substr(0, returned + 2);  // with the terminator(s) the call wrote
  }
  static std::u16string Value(const char16_t* section, const char16_t* key, const char16_t* file = u"tdft.dat") {
    WCHAR buffer[256];
    GetPrivateProfileStringW(section, key, u"<none>", buffer, 256, file);
    return buffer;
  }
};

TEST_F(Profiles, Values) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    DWORD size;
    std::u16string text;
  } cases[] = {
      {u"Common", u"name", u"d", 64, u"Quoted value"},  {u"COMMON", u"Single", u"d", 64, u"single"},
      {u"Common", u"Mismatch", u"d", 64, u"\"left"},    {u"Common", u"Empty", u"d", 64, u""},
      {u"Common", u"Spaces", u"d", 64, u"padded"},      {u"Common", u"NoEquals", u"d", 64, u"d"},
      {u"Common", u"Late", u"d", 64, u"second section"}, {u"Common", u"missing", u"def  ", 64, u"def"},
      {u"Common", u"missing", nullptr, 64, u""},        {u"Nowhere", u"Name", u"fallback", 64, u"fallback"},
      {u"Common", u"Name", u"d", 5, u"Quot"},           {u"Common", u"missing", u"longer", 4, u"lon"},
      {u" Common\t", u"\tname ", u"d", 64, u"Quoted value"},
  };
  for (const Case& c : cases) {
    DWORD returned = 0;
    std::u16string got = Read(c.section, c.key, c.fallback, c.size, returned);
    EXPECT_EQ(returned, c.text.size()) << NarrowUtf16(c.key);
    EXPECT_EQ(got.substr(0, returned + 1), c.text + u'\0') << NarrowUtf16(c.key);
  }
  DWORD returned = 0;
  Read(u"Common", u"Name", u"d", 64, returned, u"C:\\Windows\\missing.ini");
  EXPECT_EQ(returned, 1u);  // a missing file gives the default
}

TEST_F(Profiles, LongValuesAreCutToSizeMinusOne) {
  for (size_t length : {1021u, 1022u, 1500u}) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Long", u"Text", std::u16string(length, u'v').c_str(), u"tdft.dat"));
    DWORD returned = 0;
    std::u16string got = Read(u"Long", u"Text", u"", 1023, returned);
    EXPECT_EQ(returned, length < 1022 ? length : 1022u) << length;
    EXPECT_EQ(got[returned], u'\0');
  }
}

TEST_F(Profiles, NameLists) {
  struct Case {
    const char16_t* section;
    DWORD size;
    std::u16string list;  // what the buffer holds, both final NULs included
    DWORD returned;
  } cases[] = {
      {nullptr, 64, std::u16string(u"Common\0common\0Other\0\0", 21), 20},
      {nullptr, 22, std::u16string(u"Common\0common\0Other\0\0", 21), 20},
      {nullptr, 21, std::u16string(u"Common\0common\0Other\0\0", 21), 20},
      {nullptr, 20, std::u16string(u"Common\0common\0Othe\0\0", 20), 18},
      {nullptr, 10, std::u16string(u"Common\0c\0\0", 10), 8},
      {u"OTHER", 64, std::u16string(u"Key\0\0", 5), 4},
      {u" Other\t", 6, std::u16string(u"Key\0\0", 5), 4},
      {u"Other", 5, std::u16string(u"Key\0\0", 5), 4},
      {u"Other", 4, std::u16string(u"Ke\0\0", 4), 2},
      {u"Nowhere", 64, std::u16string(u"\0\0", 2), 0},
      {u"Common", 12, std::u16string(u"Name\0Singl\0\0", 12), 10},
  };
  for (const Case& c : cases) {
    DWORD returned = 0;
    std::u16string got = Read(c.section, nullptr, u"ignored", c.size, returned);
    EXPECT_EQ(returned, c.returned) << c.size;
    EXPECT_EQ(got.substr(0, c.list.size()), c.list) << c.size;
  }
  WCHAR names[64];
  EXPECT_EQ(GetPrivateProfileSectionNamesW(names, 64, u"tdft.dat"), 20u);
  DWORD returned = 0;
  std::u16string keys = Read(u"Common", nullptr, nullptr, 256, returned);
  EXPECT_EQ(keys.substr(0, returned + 1),
            std::u16string(u"Name\0Single\0Mismatch\0Empty\0Int\0Neg\0Hex\0Spaces\0Late\0\0", 52));
}

TEST_F(Profiles, Integers) {
  struct Case {
    const char16_t* key;
    UINT value;
  } cases[] = {{u"Int", 42},    {u"Neg", static_cast<UINT>(-5)}, {u"Hex", 0}, {u"Empty", 7},
               {u"missing", 7}, {u"Name", 0}};
  for (const Case& c : cases) EXPECT_EQ(GetPrivateProfileIntW(u"Common", c.key, 7, u"tdft.dat"), c.value) << NarrowUtf16(c.key);
}

TEST_F(Profiles, WritesKeepTheFileAndCreateMissingOnes) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"NAME", u"new", u"tdft.dat"));  // replaced where it was
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"Added", u"caf\u00E9", u"tdft.dat"));
  ASSERT_TRUE(WritePrivateProfileStringW(u" Fresh", u"K\t", u"v", u"tdft.dat"));  // stored trimmed
  std::string text = ReadHost(C("Windows/tdft.dat"));
  EXPECT_NE(text.find("; a comment\r\n[Common]\r\nName=new\r\nSingle='single'"), std::string::npos);
  EXPECT_NE(text.find("[Other]\r\nKey=other\r\nAdded=caf\xE9\r\n[Fresh]\r\nK=v\r\n"), std::string::npos);
  EXPECT_EQ(Value(u"Other", u"added"), u"caf\u00E9");
  EXPECT_EQ(Value(u" Fresh", u"K\t"), u"v");  // and found by the names it was written with

  ASSERT_TRUE(WritePrivateProfileStringW(u"Common", u"Int", nullptr, u"tdft.dat"));  // NULL value: the key goes
  EXPECT_EQ(Value(u"Common", u"Int"), u"<none>");
  ASSERT_TRUE(WritePrivateProfileStringW(u"COMMON", nullptr, nullptr, u"tdft.dat"));  // NULL key: the section goes
  EXPECT_EQ(Value(u"Common", u"Single"), u"<none>");
  EXPECT_EQ(Value(u"Common", u"Late"), u"<none>");
  EXPECT_EQ(Value(u"Other", u"Key"), u"other");

  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, u"absent.ini"));
  EXPECT_FALSE(std::filesystem::exists(C("Windows/absent.ini")));  // deleting creates nothing
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"created.ini"));
  EXPECT_EQ(ReadHost(C("Windows/created.ini")), "[S]\r\nk=v\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\elsewhere.ini"));
  EXPECT_TRUE(std::filesystem::exists(C("elsewhere.ini")));
}

TEST_F(Profiles, WritesThatWouldChangeOtherEntriesAreRefused) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"Common", u"Name", u"x\r\n[Evil]\r\nKey=1"}, {u"Common", u"Na\nme", u"x"}, {u"Com]mon", u"Name", u"x"},
      {u"Common", u"Na=me", u"x"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, u"tdft.dat"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  const Case noSection[] = {{nullptr, u"Name", u"x"}, {nullptr, nullptr, u"x"}, {nullptr, u"Name", nullptr}};
  for (const Case& c : noSection) {
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, u"tdft.dat"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(ReadHost(C("Windows/tdft.dat")), kSettings);

  ASSERT_TRUE(SetFileAttributesW(u"C:\\Windows\\tdft.dat", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileStringW(u"Common", u"Name", u"x", u"tdft.dat"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Profiles, AFileThatCannotBeReadIsNeverRewrittenFromNothing) {
  // Another writer that lets others write but not read: the settings cannot be read, yet could be
  // written.
  HANDLE other = CreateFileW(u"C:\\Windows\\tdft.dat", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WritePrivateProfileStringW(u"Common", u"Name", u"x", u"tdft.dat"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  Close(other);
  EXPECT_EQ(ReadHost(C("Windows/tdft.dat")), kSettings);
}

TEST_F(Profiles, FilesKeepTheirEncoding) {
  struct Case {
    const char* name;
    std::string (*encode)(std::u16string_view text);
  } cases[] = {
      {"UTF-16LE", [](std::u16string_view text) { return Utf16Bytes(text, false); }},
      {"UTF-16BE", [](std::u16string_view text) { return Utf16Bytes(text, true); }},
      {"UTF-8", [](std::u16string_view text) { return "\xEF\xBB\xBF" + NarrowUtf16(text); }},
  };
  for (const Case& c : cases) {
    WriteHost(C("Windows/wide.ini"), c.encode(u"[S]\r\nk=\u0100\u20AC\r\n"));
    EXPECT_EQ(Value(u"s", u"K", u"wide.ini"), u"\u0100\u20AC") << c.name;
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k2", u"\u0101", u"wide.ini")) << c.name;
    EXPECT_EQ(ReadHost(C("Windows/wide.ini")), c.encode(u"[S]\r\nk=\u0100\u20AC\r\nk2=\u0101\r\n")) << c.name;
  }
  // A NUL that some writers leave at the end does not make an ANSI file foreign.
  WriteHost(C("Windows/ansi.ini"), std::string("[S]\r\nk=v\r\n\0", 11));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k2", u"w", u"ansi.ini"));
  EXPECT_EQ(Value(u"S", u"k2", u"ansi.ini"), u"w");
}

TEST_F(Profiles, FilesInAnEncodingNotReadAreNeverRewritten) {
  const std::string wide = Utf16Bytes(u"[S]\r\nk=v\r\n", false);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16 without a mark", wide.substr(2)},
      {"UTF-32", std::string("\xFF\xFE\0\0[\0\0\0S\0\0\0]\0\0\0", 16)},
      {"UTF-16 of odd length", wide + "x"},
      {"malformed UTF-8", "\xEF\xBB\xBF[S]\r\nk=\xC3(\r\n"},
  };
  struct Write {
    const char16_t* key;
    const char16_t* value;
  } writes[] = {{u"k2", u"w"}, {u"k", nullptr}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    WriteHost(C("Windows/foreign.ini"), c.bytes);
    for (const Write& w : writes) {
      EXPECT_FALSE(WritePrivateProfileStringW(u"S", w.key, w.value, u"foreign.ini")) << c.name;
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.name;
    }
    EXPECT_EQ(ReadHost(C("Windows/foreign.ini")), c.bytes) << c.name;
  }
}

TEST_F(Profiles, Structures) {
  const BYTE data[3] = {0x01, 0x02, 0xAB};
  ASSERT_TRUE(WritePrivateProfileStructW(u"Bin", u"Blob", const_cast<BYTE*>(data), 3, u"tdft.dat"));
  EXPECT_EQ(Value(u"Bin", u"Blob"), u"0102ABAE");  // the bytes, then their sum modulo 256
  BYTE back[3] = {};
  ASSERT_TRUE(GetPrivateProfileStructW(u"Bin", u"Blob", back, 3, u"tdft.dat"));
  EXPECT_EQ(std::vector<BYTE>(back, back + 3), std::vector<BYTE>(data, data + 3));
  struct Case {
    const char16_t* stored;
    UINT size;
    DWORD error;
  } cases[] = {{u"0102ABAE", 2, ERROR_BAD_LENGTH}, {u"0102ABAF", 3, ERROR_INVALID_DATA},
               {u"01G2ABAE", 3, ERROR_INVALID_DATA}, {u"0102abae", 3, ERROR_SUCCESS}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Bin", u"Blob", c.stored, u"tdft.dat"));
    BOOL ok = GetPrivateProfileStructW(u"Bin", u"Blob", back, c.size, u"tdft.dat");
    EXPECT_EQ(ok, c.error == ERROR_SUCCESS) << NarrowUtf16(c.stored);
    if (!ok) { EXPECT_EQ(GetLastError(), c.error) << NarrowUtf16(c.stored); }
  }
}

}  // namespace
}  // namespace platform::win32
