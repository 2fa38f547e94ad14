#include "platform/win32/advapi32/registry_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/kernel/rtl_registry.h"
#include "platform/win32/kernel32/handle_table.h"
#include "platform/win32/kernel32/synchronization.h"

namespace {

using platform::kernel::KeyPathCreation;

class RegistryApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    // What a computer's image holds before anything is installed.
    for (const char16_t* path : {u"\\Registry\\Machine\\System\\CurrentControlSet\\Services",
                                 u"\\Registry\\Machine\\Software\\Classes"}) {
      HANDLE key = nullptr;
      ASSERT_EQ(platform::kernel::OpenKeyByPath(path, KEY_READ, KeyPathCreation::kCreateAll, &key), STATUS_SUCCESS);
      ZwClose(key);
    }
    userHandles_ = platform::win32::HandleTable::OpenCount();
    kernelHandles_ = platform::kernel::ProcessHandleCount();
  }
  void TearDown() override {
    EXPECT_EQ(platform::win32::HandleTable::OpenCount(), userHandles_) << "a key handle was left open";
    EXPECT_EQ(platform::kernel::ProcessHandleCount(), kernelHandles_) << "a kernel key handle was left open";
    platform::kernel::registry::ResetHive();
  }

  static HKEY CreateMachineKey(const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static LSTATUS SetString(HKEY key, const char16_t* name, std::u16string_view text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(WCHAR)));
  }

  size_t userHandles_ = 0;
  size_t kernelHandles_ = 0;
};

TEST_F(RegistryApiTest, AValueADriverWroteIsReadBackByAProgram) {
  ULONG linkMode = 3;
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, u"TdBus", nullptr, REG_SZ, const_cast<char16_t*>(u"x"), 4),
            STATUS_SUCCESS);
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, u"TdBus\\Parameters", u"LinkMode", REG_DWORD, &linkMode, 4),
            STATUS_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"system\\CurrentControlSet\\SERVICES\\tdbus\\Parameters", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"linkmode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD{REG_DWORD});
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, QuerySizesAndMoreData) {
  HKEY key = CreateMachineKey(u"Software\\TdLink");
  const std::u16string text = u"monitor";  // stored with its terminator: 16 bytes
  ASSERT_EQ(SetString(key, u"Path", std::u16string_view(text.c_str(), text.size() + 1)), ERROR_SUCCESS);
  const DWORD stored = 16;
  const struct {
    const char* what;
    bool withData;
    bool withSize;
    DWORD capacity;
    LSTATUS result;
    DWORD sizeAfter;
    bool copied;
  } cases[] = {
      {"size only", false, true, 0, ERROR_SUCCESS, stored, false},
      {"type only", false, false, 0, ERROR_SUCCESS, 0, false},
      {"exact buffer", true, true, stored, ERROR_SUCCESS, stored, true},
      {"larger buffer", true, true, 64, ERROR_SUCCESS, stored, true},
      {"one byte short", true, true, stored - 1, ERROR_MORE_DATA, stored, false},
      {"empty buffer", true, true, 0, ERROR_MORE_DATA, stored, false},
      {"data without size", true, false, 0, ERROR_INVALID_PARAMETER, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> buffer(64, 0xCC);
    DWORD size = c.capacity, type = 0;
    LSTATUS result = RegQueryValueExW(key, u"Path", nullptr, &type, c.withData ? buffer.data() : nullptr,
                                      c.withSize ? &size : nullptr);
    EXPECT_EQ(result, c.result);
    if (c.withSize) { EXPECT_EQ(size, c.result == ERROR_INVALID_PARAMETER ? c.capacity : c.sizeAfter); }
    if (result == ERROR_SUCCESS) { EXPECT_EQ(type, DWORD{REG_SZ}); }
    if (c.copied) { EXPECT_EQ(std::memcmp(buffer.data(), text.c_str(), stored), 0); }
  }
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Path", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, EnumerationOrderAndNameBuffers) {
  HKEY key = CreateMachineKey(u"Software\\TdLink");
  for (const char16_t* name : {u"zulu", u"Alpha", u"mike"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  const DWORD one = 1;
  for (const char16_t* name : {u"Second", u"first", u"Third"})
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);

  auto keys = [&] {
    std::vector<std::u16string> names;
    WCHAR name[64];
    DWORD length = 64;
    DWORD i = 0;
    for (; RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, length = 64)
      names.emplace_back(name, length);
    EXPECT_EQ(RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    return names;
  };
  auto values = [&] {
    std::vector<std::u16string> names;
    WCHAR name[64];
    DWORD length = 64;
    DWORD i = 0;
    for (; RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, length = 64)
      names.emplace_back(name, length);
    EXPECT_EQ(RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    return names;
  };
  EXPECT_EQ(keys(), (std::vector<std::u16string>{u"Alpha", u"mike", u"zulu"}));
  EXPECT_EQ(values(), (std::vector<std::u16string>{u"Second", u"first", u"Third"}));

  // A name needs room for its terminator; the data follows RegQueryValueExW's rules.
  const struct {
    DWORD capacity;
    LSTATUS result;
  } names[] = {{5, ERROR_MORE_DATA}, {6, ERROR_SUCCESS}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.capacity);
    WCHAR name[8] = {};
    DWORD length = n.capacity;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), n.result);
    length = n.capacity + 1;  // "Second" is one longer than "Alpha"
    DWORD type = 0, data = 0, size = 4;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size), n.result);
    if (n.result != ERROR_SUCCESS) continue;
    EXPECT_EQ(std::u16string(name), u"Second");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(data, 1u);
    size = 3;
    length = 8;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
  }
  WCHAR name[8], keyClass[4] = {u'x'};
  DWORD length = 8, classLength = 4;
  FILETIME written{};
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, keyClass, &classLength, &written), ERROR_SUCCESS);
  EXPECT_EQ(keyClass[0], u'\0');
  EXPECT_EQ(classLength, 0u);
  EXPECT_NE(written.dwLowDateTime | written.dwHighDateTime, 0u);
  for (const char16_t* sub : {u"zulu", u"Alpha", u"mike"}) EXPECT_EQ(RegDeleteKeyW(key, sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, AnsiFormsConvertStringsOnly) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\gdisplaysvc", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const char ansi[] = "caf\xE9";  // "café" in Windows-1252, with its terminator
  ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi), sizeof ansi), ERROR_SUCCESS);
  const DWORD lock = 1;
  ASSERT_EQ(RegSetValueExA(key, "ScreenLock", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lock), 4), ERROR_SUCCESS);
  const std::u16string omega = u"\u03A9!";  // no Windows-1252 character for the first
  ASSERT_EQ(SetString(key, u"Greek", std::u16string_view(omega.c_str(), omega.size() + 1)), ERROR_SUCCESS);

  WCHAR wide[16] = {};
  DWORD size = sizeof wide;
  ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(wide), u"caf\u00E9");
  EXPECT_EQ(size, 10u);

  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\GDISPLAYSVC", 0, KEY_READ, &same), ERROR_SUCCESS);
  const struct {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  } reads[] = {
      {"Name", REG_SZ, {'c', 'a', 'f', 0xE9, 0}},
      {"Greek", REG_SZ, {'?', '!', 0}},
      {"ScreenLock", REG_DWORD, {1, 0, 0, 0}},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    DWORD type = 0, needed = 0;
    ASSERT_EQ(RegQueryValueExA(same, r.name, nullptr, &type, nullptr, &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, r.data.size());
    std::vector<BYTE> data(needed);
    ASSERT_EQ(RegQueryValueExA(same, r.name, nullptr, &type, data.data(), &needed), ERROR_SUCCESS);
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(data, r.data);
  }
  EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, CreateDeleteAndClose) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Wisp\\Pen\\Digimon", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
  EXPECT_EQ(SetString(again, u"\\\\?\\usb#vid_0525", u"\\\\.\\DISPLAY2"), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(again), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(again, u"\\\\?\\usb#vid_0525", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED)
      << "KEY_WRITE does not read";
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(again))) << "an HKEY is a handle of the process";

  HKEY wisp = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Wisp", 0, KEY_ALL_ACCESS, &wisp), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(wisp, u"Pen"), ERROR_ACCESS_DENIED) << "it has a subkey";
  EXPECT_EQ(RegDeleteValueW(key, u"\\\\?\\usb#vid_0525"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"\\\\?\\usb#vid_0525"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(wisp, u"Pen\\Digimon"), ERROR_SUCCESS);
  EXPECT_EQ(SetString(key, u"Late", u"x"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(wisp, u"Pen\\Digimon", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(wisp, u"\\Pen", 0, KEY_READ, &again), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegDeleteKeyW(wisp, nullptr), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetString(key, u"Late", u"x"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  HKEY root = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegCloseKey(wisp), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, PredefinedKeysAndAStandardUser) {
  const DWORD one = 1;
  // Each predefined key reaches its own part of the hive.
  const struct {
    HKEY predefined;
    const char16_t* name;
    const char16_t* path;
  } roots[] = {
      {HKEY_LOCAL_MACHINE, u"AtMachine", u"\\Registry\\Machine"},
      {HKEY_CURRENT_USER, u"AtUser", u"\\Registry\\User\\User"},
      {HKEY_CLASSES_ROOT, u"AtClasses", u"\\Registry\\Machine\\Software\\Classes"},
      {HKEY_USERS, u"AtUsers", u"\\Registry\\User"},
  };
  for (const auto& r : roots) {
    SCOPED_TRACE(std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name)));
    ASSERT_EQ(RegSetValueExW(r.predefined, r.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    HANDLE key = nullptr;
    ASSERT_EQ(platform::kernel::OpenKeyByPath(r.path, KEY_READ, KeyPathCreation::kOpenExisting, &key), STATUS_SUCCESS);
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(r.predefined, u"", 0, KEY_READ, &opened), ERROR_SUCCESS);
    DWORD read = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(opened, r.name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    EXPECT_EQ(read, 1u);
    ZwClose(key);
  }

  platform::kernel::ScopedThreadToken standardUser(false);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"AtMachine", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  DWORD read = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"AtMachine", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << "an existing machine key opens for reading";
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Mine", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
