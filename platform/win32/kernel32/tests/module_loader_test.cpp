#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/module_resources.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace platform::win32 {
namespace {

constexpr const char16_t* kProgram = u"C:\\Program Files\\TD\\TdftUI.exe";
constexpr const char* kAppFolder = "Program Files/TD";
constexpr const char* kSystemFolder = "Windows/System32";
constexpr const char* kWindowsFolder = "Windows";

typedef int (*IntFunction)();

// An export comes back as FARPROC. The cast to its own type goes through void (*)(), the function
// type that stands for any function, so that a compiler that checks function casts does not take
// it for a mismatch.
template <typename Function>
Function ExportAs(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

class ModuleLoaderTest : public testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    for (const char* folder : {kAppFolder, kSystemFolder}) std::filesystem::create_directories(C(folder));
    SetProgramImagePath(kProgram);
    DebugLog::Clear();
  }

  // Copies a built library into C: under a Windows name ("Windows/System32/TestLib.dll").
  void Install(const std::string& relative, const char* built = TEST_LIBRARY_FILE) {
    std::filesystem::copy_file(built, C(relative), std::filesystem::copy_options::overwrite_existing);
  }

  static std::u16string FileName(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::u16string(path, length);
  }

  static std::vector<std::string> LibraryRecords() {
    std::vector<std::string> records;
    for (const std::string& record : DebugLog::Records()) {
      if (record.rfind("TestLib ", 0) == 0 || record.rfind("FailLib ", 0) == 0) records.push_back(record);
    }
    return records;
  }
};

TEST_F(ModuleLoaderTest, BareNameIsSearchedInProgramThenSystemThenWindowsFolder) {
  struct Case {
    std::vector<const char*> installedIn;
    const char16_t* name;
    const char16_t* expected;  // nullptr: not found
  } cases[] = {
      {{kAppFolder, kSystemFolder, kWindowsFolder}, u"TestLib.dll", u"C:\\Program Files\\TD\\TestLib.dll"},
      {{kSystemFolder, kWindowsFolder}, u"testlib", u"C:\\Windows\\System32\\testlib.dll"},
      {{kWindowsFolder}, u"TESTLIB.DLL", u"C:\\Windows\\TESTLIB.DLL"},
      {{}, u"TestLib.dll", nullptr},
      {{kAppFolder}, u"TestLib.", nullptr},  // a trailing dot: no ".dll" appended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NarrowUtf16(c.name));
    for (const char* folder : {kAppFolder, kSystemFolder, kWindowsFolder}) {
      std::filesystem::remove(C(std::string(folder) + "/TestLib.dll"));
    }
    for (const char* folder : c.installedIn) Install(std::string(folder) + "/TestLib.dll");
    SetLastError(0);
    HMODULE module = LoadLibraryW(c.name);
    if (c.expected == nullptr) {
      EXPECT_EQ(module, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
      continue;
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(FileName(module), c.expected);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST_F(ModuleLoaderTest, EveryNameOfOneFileGivesOneCountedModule) {
  Install("Program Files/TD/TestLib.dll");
  HMODULE byName = LoadLibraryW(u"TestLib.dll");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(LoadLibraryW(u"c:/program files/td/TESTLIB.dll"), byName);
  EXPECT_EQ(LoadLibraryA("testlib"), byName);
  EXPECT_EQ(GetModuleHandleW(u"TESTLIB"), byName);
  EXPECT_EQ(GetModuleHandleA("C:\\Program Files\\TD\\TestLib.dll"), byName);

  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_EQ(GetModuleHandleW(u"TestLib.dll"), byName);  // one load left
  EXPECT_EQ(LibraryRecords().size(), 1u);
  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_EQ(GetModuleHandleW(u"TestLib.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // A new load is a new module with a new handle.
  HMODULE again = LoadLibraryW(u"TestLib.dll");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, byName);
  EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(ModuleLoaderTest, AnsiNameIsWindows1252) {
  std::filesystem::copy_file(TEST_LIBRARY_FILE, C("Program Files/TD/Caf\xC3\xA9.dll"));
  HMODULE module = LoadLibraryA("Caf\xE9");
  ASSERT_NE(module, nullptr);
  char path[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameA(module, path, MAX_PATH), 28u);
  EXPECT_STREQ(path, "C:\\Program Files\\TD\\Caf\xE9.dll");
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoaderTest, DllMainAttachesAtFirstLoadAndDetachesAtLastFree) {
  Install("Windows/System32/TestLib.dll");
  HMODULE first = LoadLibraryW(u"C:\\Windows\\System32\\TestLib.dll");
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryW(u"TestLib");
  ASSERT_EQ(second, first);
  // The attach saw its own path and could load kernel32 while the loader was busy with it.
  EXPECT_EQ(LibraryRecords(), std::vector<std::string>{"TestLib attach C:\\Windows\\System32\\TestLib.dll"});
  FreeLibrary(first);
  EXPECT_EQ(LibraryRecords().size(), 1u);
  FreeLibrary(second);
  EXPECT_EQ(LibraryRecords(),
            (std::vector<std::string>{"TestLib attach C:\\Windows\\System32\\TestLib.dll", "TestLib detach"}));
}

TEST_F(ModuleLoaderTest, FailingDllMainUnloadsTheLibrary) {
  Install("Program Files/TD/FailLib.dll", FAILING_LIBRARY_FILE);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DebugLog::Clear();
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"FailLib.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(LibraryRecords(),
              (std::vector<std::string>{"FailLib attach C:\\Program Files\\TD\\FailLib.dll", "FailLib detach"}));
    EXPECT_EQ(GetModuleHandleW(u"FailLib.dll"), nullptr);
    EXPECT_EQ(dlopen(C("Program Files/TD/FailLib.dll").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

TEST_F(ModuleLoaderTest, FileThatIsNoLibraryFailsWithTheReasonInTheDebugLog) {
  WriteHost(C("Program Files/TD/Broken.dll"), "not an ELF object");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Broken.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(DebugLog::Contains("LoadLibrary C:\\Program Files\\TD\\Broken.dll: "));
  EXPECT_TRUE(DebugLog::Contains("Broken.dll"));
  EXPECT_TRUE(DebugLog::Contains("C:\\Program Files\\TD\\Broken.dll: /"));  // dlerror names the host file
}

TEST_F(ModuleLoaderTest, ExportsByNameAndByOrdinal) {
  Install("Program Files/TD/TestLib.dll");
  HMODULE module = LoadLibraryW(u"TestLib.dll");
  ASSERT_NE(module, nullptr);
  FARPROC answer = GetProcAddress(module, "TestLibAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(ExportAs<IntFunction>(answer)(), 42);

  struct Case {
    LPCSTR name;
    int expected;  // 0: not found
  } cases[] = {
      {reinterpret_cast<LPCSTR>(7), 42},
      {reinterpret_cast<LPCSTR>(660), 660},
      {"TestLibUnnamed", 660},
      {reinterpret_cast<LPCSTR>(8), 0},     // no such ordinal
      {reinterpret_cast<LPCSTR>(9), 0},     // its entry names a symbol the library lacks
      {nullptr, 0},                         // ordinal 0
      {"testlibanswer", 0},                 // export names are case-sensitive
      {"OutputDebugStringA", 0},            // a symbol of a library it depends on
      {"td_module_ordinals_missing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(c.name) < 0x10000 ? std::to_string(reinterpret_cast<uintptr_t>(c.name))
                                                               : std::string(c.name));
    SetLastError(0);
    FARPROC function = GetProcAddress(module, c.name);
    if (c.expected == 0) {
      EXPECT_EQ(function, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    } else {
      ASSERT_NE(function, nullptr);
      EXPECT_EQ(ExportAs<IntFunction>(function)(), c.expected);
    }
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoaderTest, ALibraryFindsTheResourcesOfItsOwnTable) {
  Install("Program Files/TD/TestLib.dll");
  HMODULE module = LoadLibraryW(u"TestLib.dll");
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceW(module, u"#101", RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(module, found))), "resource bytes");
  EXPECT_EQ(SizeofResource(module, FindResourceW(module, u"logo", u"img")), 8u);
  EXPECT_EQ(FindResourceW(GetModuleHandleW(u"kernel32.dll"), u"Logo", u"IMG"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(FindResourceW(module, u"Logo", u"IMG"), nullptr) << "a freed module has no resources";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleLoaderTest, StaleModuleHandleIsAVerifierFailure) {
  Install("Program Files/TD/TestLib.dll");
  HMODULE module = LoadLibraryW(u"TestLib.dll");
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(FreeLibrary(module));
  ScopedVerifierCapture capture;
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_TRUE(capture.Saw("FreeLibrary of a module handle that is not loaded"));
  EXPECT_EQ(GetProcAddress(module, "TestLibAnswer"), nullptr);
  EXPECT_TRUE(capture.Saw("GetProcAddress(TestLibAnswer) on a module handle that is not loaded"));
  EXPECT_EQ(GetModuleFileNameW(module, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleLoaderTest, ModuleFileNameIsCutToTheBufferAndTerminated) {
  // kProgram has 30 characters; the second program has a character outside ASCII.
  struct Case {
    DWORD size;
    DWORD result;
    const char* text;
    DWORD error;  // 0: last error left as it was
  } cases[] = {
      {0, 0, "untouched", ERROR_INSUFFICIENT_BUFFER},
      {1, 1, "", ERROR_INSUFFICIENT_BUFFER},
      {10, 10, "C:\\Progra", ERROR_INSUFFICIENT_BUFFER},
      {30, 30, "C:\\Program Files\\TD\\TdftUI.ex", ERROR_INSUFFICIENT_BUFFER},
      {31, 30, "C:\\Program Files\\TD\\TdftUI.exe", 0},
      {MAX_PATH, 30, "C:\\Program Files\\TD\\TdftUI.exe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    WCHAR wide[MAX_PATH + 1] = u"untouched";
    char ansi[MAX_PATH + 1] = "untouched";
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error ? c.error : 12345u);
    EXPECT_EQ(NarrowUtf16(wide), c.text);
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameA(ProgramModule(), ansi, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error ? c.error : 12345u);
    EXPECT_STREQ(ansi, c.text);
  }
  SetProgramImagePath(u"C:\\TD\\Caf\u00E9\u4E2D.exe");
  char ansi[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, MAX_PATH), 15u);
  EXPECT_STREQ(ansi, "C:\\TD\\Caf\xE9?.exe");
}

TEST_F(ModuleLoaderTest, ProgramAndBuiltinModulesAreFixedAndNeverUnload) {
  EXPECT_EQ(GetModuleHandleW(nullptr), ProgramModule());
  EXPECT_EQ(GetModuleHandleA(nullptr), ProgramModule());
  EXPECT_EQ(FileName(nullptr), kProgram);

  HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_NE(kernel32, ProgramModule());
  EXPECT_EQ(LoadLibraryW(u"KERNEL32"), kernel32);
  EXPECT_EQ(LoadLibraryW(u"c:\\windows\\system32\\Kernel32.DLL"), kernel32);
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), kernel32);
  EXPECT_EQ(FileName(kernel32), u"C:\\Windows\\System32\\kernel32.dll");
  EXPECT_TRUE(DisableThreadLibraryCalls(kernel32));

  HMODULE user32 = GetModuleHandleW(u"user32.dll");
  HMODULE ws2_32 = LoadLibraryW(u"ws2_32.dll");
  ASSERT_NE(user32, nullptr);
  ASSERT_NE(ws2_32, nullptr);
  EXPECT_NE(user32, kernel32);
  EXPECT_NE(ws2_32, user32);
  EXPECT_EQ(GetModuleHandleW(u"nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleLoaderTest, BuiltinExportsArePlatformFunctionsThatATestCanHide) {
  HMODULE kernel32 = LoadLibraryW(u"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  auto output = ExportAs<decltype(&OutputDebugStringW)>(GetProcAddress(kernel32, "OutputDebugStringW"));
  ASSERT_NE(output, nullptr);
  output(u"through GetProcAddress");
  EXPECT_TRUE(DebugLog::Contains("through GetProcAddress"));

  HideBuiltinExport(u"KERNEL32.dll", "OutputDebugStringW");
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "OutputDebugStringW"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(kernel32, "OutputDebugStringA"), nullptr);
  RestoreBuiltinExport(u"kernel32.dll", "OutputDebugStringW");
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "OutputDebugStringW")), reinterpret_cast<void*>(output));

  // The C library and the program are no Windows library.
  for (const char* name : {"malloc", "send", "main"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"ws2_32.dll"), name), nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, name), nullptr);
  }
  EXPECT_THROW(HideBuiltinExport(u"tdftapix.dll", "CreateTdftLinkV2"), std::invalid_argument);
}

// Of FARPROC's own type, so that it registers and is called without a cast.
INT_PTR FileIconInitStandIn() { return 660; }

TEST_F(ModuleLoaderTest, BuiltinOrdinalsAreThoseTheirProviderRegistered) {
  HMODULE shell32 = LoadLibraryW(u"shell32.dll");
  ASSERT_NE(shell32, nullptr);
  auto* ordinal660 = reinterpret_cast<LPCSTR>(660);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(shell32, ordinal660), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  RegisterBuiltinOrdinal(u"shell32.dll", 660, &FileIconInitStandIn);
  FARPROC found = GetProcAddress(shell32, ordinal660);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found(), 660);
  EXPECT_EQ(GetProcAddress(shell32, reinterpret_cast<LPCSTR>(71)), nullptr);
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"user32.dll"), ordinal660), nullptr);
  EXPECT_THROW(RegisterBuiltinOrdinal(u"shell32.dll", 0, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace platform::win32
