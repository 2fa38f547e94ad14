// The service loader on a computer's image: drivers found by ImagePath, DriverEntry with the
// service key path, the unload leak checks, export drivers loaded before their importers.
#include "platform/kernel/driver_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/utf16_text.h"
#include "platform/base/verifier.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/export_driver.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/tests/test_export_driver.h"
#include "platform/machine/install_step.h"
#include "platform/machine/installation_image.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace platform::kernel {
namespace {

using machine::ServiceEntry;

constexpr const char* kDrivers = "Windows/System32/drivers";

#if defined(__i386__)
// Calls `function(first, second)` with a stack of its own and answers how many bytes of arguments the
// function took off the stack when it returned: 8 for a stdcall function, none for a cdecl one, whose
// caller removes them. `*result` is what it returned.
uint32_t ArgumentBytesTheCalleeRemoved(void* function, int first, int second, int* result) {
  uint32_t left;  // bytes of the arguments still on the stack after the return
  int answer;
  asm volatile(
      "movl %%esp, %%esi\n\t"  // the caller's stack, back at the end
      "andl $-16, %%esp\n\t"
      "subl $8, %%esp\n\t"  // 16-byte aligned at the call once the two arguments are pushed
      "movl %%esp, %%edi\n\t"
      "pushl %%edx\n\t"
      "pushl %%ecx\n\t"
      "call *%%eax\n\t"
      "subl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(answer), "=D"(left), "+c"(first), "+d"(second)
      : "0"(function)
      : "esi", "memory", "cc");
  *result = answer;
  return 8 - left;
}
#endif

class DriverLoaderTest : public win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    registry::ResetHive();
    machine::ConnectKernelToDriveMap();
    std::filesystem::create_directories(C(kDrivers));
    DebugLog::Clear();
  }
  void TearDown() override {
    for (const std::u16string& name : LoadedServiceDrivers()) UnloadServiceDriver(std::u16string(kServicesKeyPath) + name);
    TempDrives::TearDown();
  }

  static void Install(const std::filesystem::path& where, const char* built) {
    std::filesystem::create_directories(where.parent_path());
    std::filesystem::copy_file(built, where, std::filesystem::copy_options::overwrite_existing);
  }
  static void AddService(const std::u16string& name, const std::u16string& imagePath = u"") {
    ServiceEntry entry;
    entry.name = name;
    entry.imagePath = imagePath;
    ASSERT_EQ(machine::WriteServiceEntry(entry), STATUS_SUCCESS);
  }
  static NTSTATUS Load(const std::u16string& service) {
    std::u16string path = std::u16string(kServicesKeyPath) + service;
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
    return ZwLoadDriver(&name);
  }
  static NTSTATUS Unload(const std::u16string& service) {
    std::u16string path = std::u16string(kServicesKeyPath) + service;
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
    return ZwUnloadDriver(&name);
  }
  // The host files of the loaded objects whose file name is `name`.
  static std::vector<std::string> LoadedObjectsNamed(const std::string& name) {
    struct Search {
      std::string name;
      std::vector<std::string> found;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          auto* s = static_cast<Search*>(data);
          if (std::filesystem::path(info->dlpi_name).filename() == s->name) s->found.push_back(info->dlpi_name);
          return 0;
        },
        &search);
    return search.found;
  }
  // The records the test drivers wrote, in order.
  static std::vector<std::string> DriverRecords() {
    std::vector<std::string> records;
    for (const std::string& r : DebugLog::Records())
      if (r.rfind("TestDriver ", 0) == 0 || r.rfind("TestExport ", 0) == 0 || r.rfind("Importer ", 0) == 0)
        records.push_back(r);
    return records;
  }
};

TEST_F(DriverLoaderTest, ImagePathFormsReachTheImageAndDriverEntrySeesTheServiceKey) {
  struct Case {
    const char16_t* imagePath;
    const char* installedAt;  // host path below the image's drives
  } cases[] = {
      {u"", "c/Windows/System32/drivers/tdtest.sys"},
      {u"\\SystemRoot\\System32\\drivers\\tdtest.sys", "c/Windows/System32/drivers/tdtest.sys"},
      {u"\\systemroot\\SYSTEM32\\Drivers\\TDTEST.SYS", "c/Windows/System32/drivers/tdtest.sys"},
      {u"System32\\drivers\\tdtest.sys", "c/Windows/System32/drivers/tdtest.sys"},
      {u"\\??\\D:\\Vendor\\tdtest.sys", "d/Vendor/tdtest.sys"},
      {u"\\DosDevices\\C:\\Program Files\\TD\\tdtest.sys", "c/Program Files/TD/tdtest.sys"},
      {u"\\??\\C:\\Windows\\..\\..\\..\\tdtest.sys", "c/tdtest.sys"},  // ".." stops at the drive root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NarrowUtf16(c.imagePath));
    std::filesystem::remove_all(root_ / "c");
    std::filesystem::remove_all(root_ / "d");
    Install(root_ / c.installedAt, TEST_DRIVER_FILE);
    AddService(u"tdtest", c.imagePath);
    DebugLog::Clear();

    ASSERT_EQ(Load(u"tdtest"), STATUS_SUCCESS);
    EXPECT_EQ(LoadedServiceDrivers(), std::vector<std::u16string>{u"tdtest"});
    EXPECT_EQ(Load(u"TDTEST"), STATUS_IMAGE_ALREADY_LOADED);
    EXPECT_EQ(Unload(u"tdtest"), STATUS_SUCCESS);
    EXPECT_EQ(DriverRecords(), (std::vector<std::string>{
                                   "TestDriver DriverEntry \\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtest\n",
                                   "TestDriver DriverUnload\n"}));
    EXPECT_TRUE(LoadedServiceDrivers().empty());
  }
}

TEST_F(DriverLoaderTest, LoadFailuresGiveTheWindowsStatusAndLeaveNothingLoaded) {
  Install(C("Windows/System32/drivers/tdtest.sys"), TEST_DRIVER_FILE);
  Install(C("Windows/System32/drivers/tdfail.sys"), FAILING_DRIVER_FILE);
  Install(C("Windows/System32/drivers/tdimport.sys"), IMPORTER_DRIVER_FILE);  // its export driver is missing
  WriteHost(C("Windows/System32/drivers/tdtext.sys"), "this is no driver image");
  struct Case {
    const char16_t* service;
    const char16_t* imagePath;  // nullptr: no service key at all
    NTSTATUS expected;
  } cases[] = {
      {u"tdnokey", nullptr, STATUS_OBJECT_NAME_NOT_FOUND},
      {u"tdmissing", u"", STATUS_OBJECT_NAME_NOT_FOUND},
      {u"tdnofolder", u"\\SystemRoot\\NoSuchFolder\\tdtest.sys", STATUS_OBJECT_PATH_NOT_FOUND},
      {u"tdnodrive", u"\\??\\Q:\\tdtest.sys", STATUS_OBJECT_PATH_NOT_FOUND},
      {u"tddevice", u"\\Device\\HarddiskVolume1\\tdtest.sys", STATUS_OBJECT_PATH_NOT_FOUND},
      {u"tdtext", u"", STATUS_INVALID_IMAGE_FORMAT},
      {u"tdimport", u"", STATUS_OBJECT_NAME_NOT_FOUND},
      {u"tdfail", u"", STATUS_DEVICE_CONFIGURATION_ERROR},  // DriverEntry's own status
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NarrowUtf16(c.service));
    if (c.imagePath != nullptr) AddService(c.service, c.imagePath);
    EXPECT_EQ(Load(c.service), c.expected);
    EXPECT_TRUE(LoadedServiceDrivers().empty());
    EXPECT_TRUE(LoadedExportDrivers().empty());
  }
  EXPECT_EQ(Unload(u"tdtest"), STATUS_OBJECT_NAME_NOT_FOUND);
  UNICODE_STRING relative{12, 12, const_cast<WCHAR*>(u"tdtest")};
  EXPECT_EQ(ZwLoadDriver(&relative), STATUS_OBJECT_PATH_SYNTAX_BAD);
}

TEST_F(DriverLoaderTest, UnloadOfADriverThatLeaksPoolFailsTheVerifier) {
  Install(C("Windows/System32/drivers/tdleak.sys"), LEAKING_DRIVER_FILE);
  AddService(u"tdleak");
  ASSERT_EQ(Load(u"tdleak"), STATUS_SUCCESS);
  ScopedVerifierCapture capture;
  EXPECT_EQ(Unload(u"tdleak"), STATUS_SUCCESS);
  EXPECT_TRUE(capture.Saw("tdleak unloaded while holding pool")) << capture.Failures().size();
  EXPECT_TRUE(capture.Saw("Leak")) << capture.Failures()[0];
  EXPECT_TRUE(LoadedServiceDrivers().empty());
}

TEST_F(DriverLoaderTest, ExportDriverThatLeaksPoolFailsTheVerifierWhenItGoes) {
  Install(C("Windows/System32/drivers/tdexport.sys"), LEAKING_EXPORT_DRIVER_FILE);
  Install(C("Windows/System32/drivers/tdimport.sys"), IMPORTER_DRIVER_FILE);
  AddService(u"tdimport");
  ASSERT_EQ(Load(u"tdimport"), STATUS_SUCCESS);
  ScopedVerifierCapture capture;
  EXPECT_EQ(Unload(u"tdimport"), STATUS_SUCCESS);
  EXPECT_TRUE(capture.Saw("export driver tdexport.sys unloaded while holding pool")) << capture.Failures().size();
  EXPECT_TRUE(LoadedExportDrivers().empty());
}

TEST_F(DriverLoaderTest, ExportDriverIsLoadedBeforeItsFirstImporterAndUnloadedAfterItsLast) {
  Install(C("Windows/System32/drivers/tdexport.sys"), EXPORT_DRIVER_FILE);
  Install(C("Windows/System32/drivers/tdimport.sys"), IMPORTER_DRIVER_FILE);
  AddService(u"tdimport");
  AddService(u"tdimport2", u"System32\\drivers\\tdimport.sys");

  ASSERT_EQ(Load(u"tdimport"), STATUS_SUCCESS);
  ASSERT_EQ(Load(u"tdimport2"), STATUS_SUCCESS);
  EXPECT_EQ(LoadedExportDrivers(), std::vector<std::string>{"tdexport.sys"});
  // The importer is bound to the export driver that came from the image, never to the built file.
  std::vector<std::string> loaded = LoadedObjectsNamed("tdexport.sys");
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), C("Windows/System32/drivers/tdexport.sys").string()), loaded.end());
  EXPECT_EQ(std::find(loaded.begin(), loaded.end(), std::string(EXPORT_DRIVER_FILE)), loaded.end());
  ASSERT_EQ(Unload(u"tdimport"), STATUS_SUCCESS);
  EXPECT_EQ(LoadedExportDrivers(), std::vector<std::string>{"tdexport.sys"});
  ASSERT_EQ(Unload(u"tdimport2"), STATUS_SUCCESS);
  EXPECT_TRUE(LoadedExportDrivers().empty());

  EXPECT_EQ(DriverRecords(), (std::vector<std::string>{
                                 "TestExport DllInitialize \\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdexport\n",
                                 "Importer DriverEntry 42\n", "Importer DriverEntry 42\n", "Importer DriverUnload\n",
                                 "Importer DriverUnload\n", "TestExport DllUnload\n"}));
}

// Kernel exports are stdcall on x86: an export called through its declared type gives its result,
// and the export takes its own arguments off the stack, as that type tells its callers.
TEST_F(DriverLoaderTest, AnExportCalledThroughItsDeclaredTypeGivesItsResultWithTheStackAsBefore) {
  Install(C("Windows/System32/drivers/tdexport.sys"), EXPORT_DRIVER_FILE);
  Install(C("Windows/System32/drivers/tdimport.sys"), IMPORTER_DRIVER_FILE);
  AddService(u"tdimport");
  ASSERT_EQ(Load(u"tdimport"), STATUS_SUCCESS);
  void* image = dlopen(C("Windows/System32/drivers/tdexport.sys").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(image, nullptr);
  auto sum = reinterpret_cast<decltype(&TestExportSum)>(dlsym(image, "TestExportSum"));
  ASSERT_NE(sum, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sum(i, -2 * i + 5), 5 - i);
#if defined(__i386__)
  int result = 0;
  EXPECT_EQ(ArgumentBytesTheCalleeRemoved(reinterpret_cast<void*>(sum), 40, 2, &result), 8u);
  EXPECT_EQ(result, 42);
#endif
  dlclose(image);
  ASSERT_EQ(Unload(u"tdimport"), STATUS_SUCCESS);
  EXPECT_TRUE(LoadedExportDrivers().empty());
  std::vector<std::string> records = DriverRecords();
  EXPECT_NE(std::find(records.begin(), records.end(), "Importer DriverEntry 42\n"), records.end());
}

TEST_F(DriverLoaderTest, NtLoadDriverRefusesACallerWithoutTheLoadDriverPrivilege) {
  Install(C("Windows/System32/drivers/tdtest.sys"), TEST_DRIVER_FILE);
  AddService(u"tdtest");
  std::u16string path = std::u16string(kServicesKeyPath) + u"tdtest";
  UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  {
    ScopedThreadToken standardUser(false);
    EXPECT_EQ(NtLoadDriver(&name), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_TRUE(LoadedServiceDrivers().empty());
    EXPECT_EQ(ZwLoadDriver(&name), STATUS_SUCCESS) << "a driver's own load is kernel mode";
    EXPECT_EQ(NtUnloadDriver(&name), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(LoadedServiceDrivers(), std::vector<std::u16string>{u"tdtest"});
  }
  ScopedThreadToken administrator(true);
  EXPECT_EQ(NtUnloadDriver(&name), STATUS_SUCCESS);
  EXPECT_EQ(NtLoadDriver(&name), STATUS_SUCCESS);
}

}  // namespace
}  // namespace platform::kernel
