#include "platform/win32/shlwapi/shell_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/winerror.h"
#include "platform/kernel/registry_hive.h"

namespace {

class ShellRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::kernel::registry::ResetHive(); }
  void TearDown() override { platform::kernel::registry::ResetHive(); }
};

TEST_F(ShellRegistryTest, SetValueCreatesTheKeyWhenMissing) {
  const DWORD locked = 1;
  const char name[] = "gdisplaysvc";
  const struct {
    const char* subKey;
    const char* value;
    DWORD type;
    const void* data;
    DWORD size;
    const char16_t* readFrom;  // below HKEY_LOCAL_MACHINE
  } cases[] = {
      {"SOFTWARE\\gdisplaysvc", "ScreenLock", REG_DWORD, &locked, 4, u"Software\\GDisplaySvc"},
      {"SOFTWARE\\gdisplaysvc", "ScreenLock", REG_DWORD, &locked, 4, u"Software\\GDisplaySvc"},  // key exists now
      {nullptr, "Name", REG_SZ, name, sizeof name, u""},
      {"", "Other", REG_BINARY, &locked, 1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(SHSetValueA(HKEY_LOCAL_MACHINE, c.subKey, c.value, c.type, c.data, c.size), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.readFrom, 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[32] = {};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, c.value, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size),
              std::string(static_cast<const char*>(c.data), c.size));
    RegCloseKey(key);
  }
  EXPECT_EQ(SHSetValueA(HKEY_LOCAL_MACHINE, "Missing\\Deeper", "V", REG_DWORD, &locked, 4), ERROR_SUCCESS)
      << "every missing part is made";
  EXPECT_EQ(SHSetValueA(nullptr, "X", "V", REG_DWORD, &locked, 4), ERROR_INVALID_HANDLE);
}

}  // namespace
