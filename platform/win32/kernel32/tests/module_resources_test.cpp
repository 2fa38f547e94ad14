#include "platform/win32/kernel32/module_resources.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/module_resources_control.h"

namespace {

using platform::win32::ProgramModule;
using platform::win32::RegisterModuleResources;

constexpr WORD kGerman = MAKELANGID(0x07, SUBLANG_DEFAULT);
constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

const TdModuleResource kTable[] = {
    {RT_BITMAP, MAKEINTRESOURCEW(7), kGerman, "de", 2},
    {RT_BITMAP, MAKEINTRESOURCEW(7), LANG_NEUTRAL, "neutral", 7},
    {RT_BITMAP, MAKEINTRESOURCEW(7), kUsEnglish, "us", 2},
    {RT_BITMAP, MAKEINTRESOURCEW(8), kGerman, "only-de", 7},
    {u"PNG", u"Banner", LANG_NEUTRAL, "banner", 6},
    {nullptr, nullptr, 0, nullptr, 0},
};

class ModuleResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModuleResources(ProgramModule(), kTable); }
  void TearDown() override { RegisterModuleResources(ProgramModule(), nullptr); }

  // The bytes found, or the last error as text.
  static std::string Found(HRSRC resource) {
    if (resource == nullptr) return "error " + std::to_string(GetLastError());
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, resource))),
                       SizeofResource(nullptr, resource));
  }
};

TEST_F(ModuleResourcesTest, NamesTypesAndLanguagesChooseTheEntry) {
  struct Case {
    const char* what;
    LPCWSTR type;
    LPCWSTR name;
    int language;  // -1: FindResourceW
    std::string expected;
  } cases[] = {
      {"the user's language first", RT_BITMAP, MAKEINTRESOURCEW(7), -1, "us"},
      {"a number written as #n", RT_BITMAP, u"#7", -1, "us"},
      {"a type written as #n", u"#2", MAKEINTRESOURCEW(7), -1, "us"},
      {"any language when it is the only one", RT_BITMAP, MAKEINTRESOURCEW(8), -1, "only-de"},
      {"an exact language", RT_BITMAP, MAKEINTRESOURCEW(7), kGerman, "de"},
      {"neutral asks for the best", RT_BITMAP, MAKEINTRESOURCEW(7), LANG_NEUTRAL, "us"},
      {"names ignore case", u"png", u"BANNER", -1, "banner"},
      {"a missing language", RT_BITMAP, MAKEINTRESOURCEW(8), kUsEnglish,
       "error " + std::to_string(ERROR_RESOURCE_LANG_NOT_FOUND)},
      {"a missing name", RT_BITMAP, MAKEINTRESOURCEW(9), -1, "error " + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND)},
      {"a string is not a number", RT_BITMAP, u"7", -1, "error " + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND)},
      {"#n past a WORD", RT_BITMAP, u"#65543", -1, "error " + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND)},
      {"a missing type", RT_ICON, MAKEINTRESOURCEW(7), -1, "error " + std::to_string(ERROR_RESOURCE_TYPE_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    HRSRC resource = c.language < 0 ? FindResourceW(nullptr, c.name, c.type)
                                    : FindResourceExW(ProgramModule(), c.type, c.name, static_cast<WORD>(c.language));
    EXPECT_EQ(Found(resource), c.expected);
  }
}

TEST_F(ModuleResourcesTest, AModuleWithoutATableHasNoResourceData) {
  RegisterModuleResources(ProgramModule(), nullptr);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(nullptr, u"Banner", u"PNG"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x12340000), u"Banner", u"PNG"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
