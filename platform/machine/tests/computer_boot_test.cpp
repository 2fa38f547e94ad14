// A computer booted from its settings file: its image installed and opened, its drivers loaded
// from its registry, its device models started, and all of it again after a restart.
#include "platform/machine/computer_boot.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/base/utf16_text.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/export_driver.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/hw/cable/cable_socket.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/rtl_version.h"
#include "platform/kernel/rtl_version_control.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "platform/win32/user32/display_model.h"
#include "platform/machine/installation_image.h"
#include "platform/machine/ps2_boot_models.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/advapi32/service_processes.h"
#include "build_tree_path.h"

namespace platform::machine {
namespace {

namespace registry = kernel::registry;

std::vector<std::string> modelEvents;

class RecordingModel : public DeviceModel {
 public:
  explicit RecordingModel(std::string name) : name_(std::move(name)) {
    modelEvents.push_back("start " + name_ + (kernel::LoadedServiceDrivers().empty() ? " before drivers" : ""));
  }
  ~RecordingModel() override { modelEvents.push_back("stop " + name_); }

 private:
  std::string name_;
};

DeviceModelFactory RecordingFactory(const std::string& model) {
  return [model](const std::string& setting) -> std::unique_ptr<DeviceModel> {
    if (setting == "bad") throw std::invalid_argument("setting 'bad' is refused");
    return std::make_unique<RecordingModel>(model + "(" + setting + ")");
  };
}

// A device on the root whose hardware ID is its setting, there while the model runs.
class RootDeviceModel : public DeviceModel {
 public:
  explicit RootDeviceModel(const std::string& hardwareId) {
    kernel::pnp::RootDeviceTraits traits;
    traits.deviceId = WidenUtf8(hardwareId);
    traits.instanceId = u"0000";
    traits.hardwareIds = {traits.deviceId};
    if (!NT_SUCCESS(kernel::pnp::AddRootDevice(traits, &path_))) throw std::invalid_argument("cannot add " + hardwareId);
    lastPath = path_;
  }
  ~RootDeviceModel() override {
    kernel::pnp::UnplugRootDevice(path_);
    kernel::pnp::WaitForPnpIdle();
  }
  static inline std::u16string lastPath;

 private:
  std::u16string path_;
};

const DeviceModelRegistrar busRegistrar("test_bus", RecordingFactory("bus"));
const DeviceModelRegistrar rootDeviceRegistrar("test_root_device", [](const std::string& setting) {
  return std::make_unique<RootDeviceModel>(setting);
});
const DeviceModelRegistrar deviceRegistrar("test_device", RecordingFactory("device"));
// A model at the host end of the cable that takes the cable's stream and closes it.
const DeviceModelRegistrar hostCableRegistrar("test_host_cable", [](const std::string&) {
  ::close(TakeCableStream(CableEnd::Host));
  return std::make_unique<RecordingModel>("host cable");
});

class ComputerBootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tdlink-boot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    registry::ResetHive();
    DebugLog::Clear();
    modelEvents.clear();
  }
  void TearDown() override {
    kernel::SetProcessUserIsAdministrator(true);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  ComputerSettings Settings(const std::string& extra = "") const {
    return ParseComputerSettings("[computer]\nname = TDTEST\nimage = img\n" + extra + "[drives]\nC = C\n", root_);
  }
  static std::vector<Deliverable> TestDeliverables() {
    return {{Deliverable::Kind::KernelDriver, "tdtest.sys", SERVICE_SYSTEM_START, TEST_DRIVER_FILE, {}},
            {Deliverable::Kind::ExportDriver, "tdexport.sys", SERVICE_DEMAND_START, EXPORT_DRIVER_FILE, {}},
            {Deliverable::Kind::KernelDriver, "tdimport.sys", SERVICE_DEMAND_START, IMPORTER_DRIVER_FILE, {}},
            {Deliverable::Kind::Library, "tdlib.dll", SERVICE_DEMAND_START, TEST_STARTUP_PROGRAM_FILE, {}}};
  }
  static size_t Count(const std::string& record) {
    size_t n = 0;
    for (const std::string& r : DebugLog::Records()) n += r == record;
    return n;
  }

  std::filesystem::path root_;
};

TEST_F(ComputerBootTest, LoadsTheDriversOfItsRegistryAndSurvivesARestartWithItsHive) {
  const std::string entry = "TestDriver DriverEntry \\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtest\n";
  {
    std::vector<Deliverable> deliverables = TestDeliverables();
    Computer computer(Settings(), &deliverables);
    EXPECT_TRUE(computer.BootFailures().empty());
    EXPECT_EQ(kernel::LoadedServiceDrivers(), std::vector<std::u16string>{u"tdtest"}) << "only the system-start one";
    EXPECT_EQ(Count(entry), 1u);

    // Something the running computer changes in its registry.
    registry::Key parameters, service;
    ASSERT_EQ(registry::OpenKey(registry::RootKey(), u"Machine\\System\\CurrentControlSet\\Services\\tdtest", &service),
              STATUS_SUCCESS);
    ASSERT_EQ(registry::CreateKey(service, u"Parameters", false, &parameters, nullptr), STATUS_SUCCESS);
    ULONG marker = 0x1234;
    ASSERT_EQ(registry::SetValue(parameters, u"Marker", REG_DWORD, &marker, sizeof(marker)), STATUS_SUCCESS);
    computer.Shutdown();
    EXPECT_TRUE(kernel::LoadedServiceDrivers().empty());
    EXPECT_EQ(Count("TestDriver DriverUnload\n"), 1u);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "img/C/Windows/System32/drivers/tdtest.sys"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "img/C/Program Files/TD/tdlib.dll")) << "a library goes to the program folder";
  EXPECT_FALSE(std::filesystem::exists(root_ / "img/C/Windows/System32/drivers/tdlib.dll"));
  EXPECT_TRUE(std::filesystem::is_regular_file(HiveFileOf(root_ / "img")));

  registry::ResetHive();  // nothing of the first run stays in memory
  Computer restarted(Settings());
  EXPECT_EQ(kernel::LoadedServiceDrivers(), std::vector<std::u16string>{u"tdtest"});
  EXPECT_EQ(Count(entry), 2u);
  registry::Key parameters;
  registry::Value marker;
  ASSERT_EQ(registry::OpenKey(registry::RootKey(), u"Machine\\System\\CurrentControlSet\\Services\\tdtest\\Parameters",
                              &parameters),
            STATUS_SUCCESS);
  ASSERT_EQ(registry::QueryValue(parameters, u"Marker", &marker), STATUS_SUCCESS);
  EXPECT_EQ(marker.data, (std::vector<UCHAR>{0x34, 0x12, 0, 0}));

  // A demand-start driver loads on request, with the export driver the install put in the image.
  std::u16string path = std::u16string(kernel::kServicesKeyPath) + u"tdimport";
  UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  EXPECT_EQ(ZwLoadDriver(&name), STATUS_SUCCESS);
  EXPECT_EQ(kernel::LoadedExportDrivers(), std::vector<std::string>{"tdexport.sys"});
  restarted.Shutdown();
  EXPECT_TRUE(kernel::LoadedExportDrivers().empty());
}

TEST_F(ComputerBootTest, ItsDriversSeeItsWindowsVersionAndItsMonitorsAreInItsRegistry) {
  Computer computer(Settings("windows = 5.1\nprocessor = x86\n[display]\nadapter = A, 1234, 5678\n"
                             "monitor = 1, 1024x768@60, 0 0, primary\nmonitor = 1, 800x600@60, 1024 0\n[computer]\n"));
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_EQ(RtlGetVersion(&version), STATUS_SUCCESS);
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  const win32::user32::DisplaySnapshot display = win32::user32::DisplayModel::OfComputer().Snapshot();
  ASSERT_EQ(display.monitors.size(), 2u);
  registry::Key parameters;
  registry::Value edid;
  ASSERT_EQ(registry::OpenKey(registry::RootKey(), display.monitors[1].DeviceNodePath().substr(10) + u"\\Device Parameters",
                              &parameters),
            STATUS_SUCCESS)
      << "the monitors' device nodes are in the hive the computer loaded";
  EXPECT_EQ(registry::QueryValue(parameters, u"EDID", &edid), STATUS_SUCCESS);
  computer.Shutdown();
  kernel::SetWindowsVersion(6, 1);
  win32::SetComputerIdentity(win32::ComputerIdentity{});
  win32::user32::DisplayModel::OfComputer().Reset(win32::user32::DefaultDisplaySetup());
}

TEST_F(ComputerBootTest, DeviceModelsStartAfterTheDriversAndStopInReverse) {
  std::vector<Deliverable> deliverables = TestDeliverables();
  deliverables.push_back({Deliverable::Kind::KernelDriver, "tdfail.sys", SERVICE_BOOT_START, FAILING_DRIVER_FILE, {}});
  {
    Computer computer(Settings("administrator = no\n[devices]\ntest_bus = pci\ntest_device = usb3380\n"), &deliverables);
    EXPECT_FALSE(kernel::CallerIsAdministrator());
    EXPECT_EQ(computer.BootFailures(), std::vector<std::string>{"tdfail: status 0xC0000182"}) << "the boot goes on";
    EXPECT_EQ(kernel::LoadedServiceDrivers(), std::vector<std::u16string>{u"tdtest"});
  }
  EXPECT_EQ(modelEvents, (std::vector<std::string>{"start bus(pci)", "start device(usb3380)", "stop device(usb3380)",
                                                   "stop bus(pci)"}));
  EXPECT_TRUE(kernel::LoadedServiceDrivers().empty());
}

TEST_F(ComputerBootTest, ADeviceFindsTheDriverTheInstallEnteredForItsHardwareId) {
  std::vector<Deliverable> deliverables = {
      {Deliverable::Kind::KernelDriver, "tdpnp.sys", SERVICE_DEMAND_START, PNP_DRIVER_FILE, {u"ROOT\\TDPNPTEST"}}};
  {
    Computer computer(Settings("[devices]\ntest_root_device = ROOT\\TDPNPTEST\n"), &deliverables);
    kernel::pnp::DeviceNodeInfo info;
    ASSERT_TRUE(kernel::pnp::QueryDeviceNode(RootDeviceModel::lastPath, &info));
    EXPECT_EQ(info.service, u"tdpnp");
    EXPECT_EQ(info.state, kernel::pnp::NodeState::kStarted);
    EXPECT_EQ(kernel::LoadedServiceDrivers(), std::vector<std::u16string>{u"tdpnp"});
  }
  EXPECT_EQ(Count("TestPnp START\n"), 1u);
  EXPECT_EQ(Count("TestPnp DriverUnload\n"), 1u) << "the driver goes with its device";

  registry::ResetHive();  // the entry comes back with the hive after a restart
  Computer restarted(Settings("[devices]\ntest_root_device = ROOT\\TDPNPTEST\n"));
  kernel::pnp::DeviceNodeInfo info;
  ASSERT_TRUE(kernel::pnp::QueryDeviceNode(RootDeviceModel::lastPath, &info));
  EXPECT_EQ(info.state, kernel::pnp::NodeState::kStarted);
  EXPECT_EQ(Count("TestPnp START\n"), 2u);
}

// Waits, with a deadline, until `done` holds.
template <class Condition>
bool WaitFor(Condition done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A virtual device's package has setup create its node under Enum\ROOT: the device is there with
// its driver from that boot on, and again after a restart without the install; it goes before
// its driver at shutdown. Installing again keeps the one node.
TEST_F(ComputerBootTest, ARootDeviceNodeWrittenAtInstallAppearsAtEveryBoot) {
  std::vector<Deliverable> deliverables = {
      {Deliverable::Kind::KernelDriver, "tdpnp.sys", SERVICE_DEMAND_START, PNP_DRIVER_FILE, {}}};
  deliverables[0].rootDevices = {u"HID\\TDPNP_VIRTUAL"};
  auto expectStarted = [] {
    kernel::pnp::DeviceNodeInfo info;
    ASSERT_TRUE(kernel::pnp::QueryDeviceNode(u"ROOT\\TDPNP\\0000", &info));
    EXPECT_EQ(info.service, u"tdpnp");
    EXPECT_EQ(info.state, kernel::pnp::NodeState::kStarted);
  };
  {
    Computer computer(Settings(), &deliverables);
    EXPECT_TRUE(computer.BootFailures().empty());
    expectStarted();
  }
  EXPECT_EQ(Count("TestPnp START\n"), 1u);
  EXPECT_EQ(Count("TestPnp DriverUnload\n"), 1u) << "the device went before its driver";
  {
    Computer again(Settings(), &deliverables);
    expectStarted();
    kernel::pnp::DeviceNodeInfo second;
    EXPECT_FALSE(kernel::pnp::QueryDeviceNode(u"ROOT\\TDPNP\\0001", &second)) << "one node for one ID";
  }
  registry::ResetHive();
  Computer restarted(Settings());
  expectStarted();
  EXPECT_EQ(Count("TestPnp START\n"), 3u);
}

TEST_F(ComputerBootTest, FiltersGoBelowOrAboveTheClassDriverAndParametersAreWrittenAtInstall) {
  const std::u16string keyboardClass = u"{4d36e96b-e325-11ce-bfc1-08002be10318}";
  std::vector<Deliverable> deliverables = {
      {Deliverable::Kind::KernelDriver, "tdhigh.sys", SERVICE_DEMAND_START, PNP_DRIVER_FILE, {}},
      {Deliverable::Kind::KernelDriver, "tdlow.sys", SERVICE_DEMAND_START, PNP_DRIVER_FILE, {}}};
  deliverables[0].classFilters.push_back({keyboardClass, true});
  deliverables[1].classFilters.push_back({keyboardClass, false});
  deliverables[1].parameters.push_back({u"FilterTypes", REG_DWORD, 3, u""});
  deliverables.push_back({Deliverable::Kind::KernelDriver, "tdx86.sys", SERVICE_DEMAND_START, PNP_DRIVER_FILE, {}});
  deliverables.back().classFilters.push_back({keyboardClass, true});
  deliverables.back().forX64 = {false};  // the computer is an x64 one: it does not get this driver
  Computer computer(Settings(), &deliverables);
  EXPECT_EQ(kernel::pnp::ClassFilters(keyboardClass, true), (std::vector<std::u16string>{u"tdlow", u"kbdclass", u"tdhigh"}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\tdlow\\Parameters", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD types = 0;
  DWORD size = sizeof types;
  EXPECT_EQ(RegQueryValueExW(key, u"FilterTypes", nullptr, nullptr, reinterpret_cast<LPBYTE>(&types), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(types, 3u);
}

TEST_F(ComputerBootTest, ThePs2KeyboardAndMouseOfTheSettingsFeedTheSystemInputQueue) {
  {
    Computer computer(Settings("[devices]\nps2_keyboard =\nps2_mouse =\n"));
    EXPECT_TRUE(computer.BootFailures().empty());
    ps2::Ps2Keyboard* keyboard = Ps2KeyboardModel();
    ps2::Ps2Mouse* mouse = Ps2MouseModel();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);
    ULONGLONG before = win32::user32::InputFinishedCount();
    ASSERT_TRUE(keyboard->Tap(0x1E));
    ASSERT_TRUE(mouse->Move(3, 4));
    EXPECT_TRUE(WaitFor([&] { return win32::user32::InputFinishedCount() >= before + 3; }))
        << "a press, a release and a move through the raw input thread";
    // A viewer's keys go through the keyboard.
    EXPECT_TRUE(TypeOnPs2Keyboard(VK_UP, false));
    EXPECT_TRUE(TypeOnPs2Keyboard(VK_UP, true));
    EXPECT_FALSE(TypeOnPs2Keyboard(0x07, false)) << "a key without a scan code";
    EXPECT_TRUE(WaitFor([&] { return win32::user32::InputFinishedCount() >= before + 5; }));
  }
  EXPECT_EQ(Ps2KeyboardModel(), nullptr);
  EXPECT_FALSE(TypeOnPs2Keyboard('A', false)) << "no keyboard any more";
}

// Where `record` is in the debug log; the log's size when it is not there.
size_t PlaceOf(const std::string& record) {
  std::vector<std::string> records = DebugLog::Records();
  return std::find(records.begin(), records.end(), record) - records.begin();
}

// An image with an auto-start service and a program in the Run key, booted from its settings
// file: the service starts before the program; at shutdown the program's session ends before the
// service gets its shutdown control, and nothing is left behind.
TEST_F(ComputerBootTest, AnAutoStartServiceAndAStartupProgramRunUntilShutdown) {
  ScopedVerifierCapture verifier;
  const std::filesystem::path settingsFile = root_ / "tdtest.ini";
  std::ofstream(settingsFile) << "[computer]\nname = TDTEST\nimage = img\ntime_scale = 20\n[drives]\nC = C\n";
  {
    Computer installing(LoadComputerSettings(settingsFile));
    std::filesystem::create_directories(root_ / "img/C/Program Files/TD");
    std::filesystem::copy_file(TEST_SERVICE_PROGRAM_FILE, root_ / "img/C/Program Files/TD/tdsvc.exe");
    std::filesystem::copy_file(TEST_STARTUP_PROGRAM_FILE, root_ / "img/C/Program Files/TD/tdrun.exe");
    ASSERT_EQ(WriteServiceEntry({u"tdsvc", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                 u"\"C:\\Program Files\\TD\\tdsvc.exe\" -log"}),
              STATUS_SUCCESS);
    HKEY run = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    const std::u16string tooLong = u"TdLong=C:\\" + std::u16string(1100, u'x') + u".exe";
    for (std::u16string_view entry : {std::u16string_view(u"TdRun=\"C:\\Program Files\\TD\\tdrun.exe\" /background"),
                                      std::u16string_view(u"TdMissing=C:\\nowhere\\missing.exe"),
                                      std::u16string_view(tooLong)}) {
      std::u16string name(entry.substr(0, entry.find(u'='))), command(entry.substr(entry.find(u'=') + 1));
      ASSERT_EQ(RegSetValueExW(run, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                               static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR))),
                ERROR_SUCCESS);
    }
    RegCloseKey(run);
  }
  registry::ResetHive();
  DebugLog::Clear();
  {
    Computer computer(LoadComputerSettings(settingsFile));
    EXPECT_EQ(computer.BootFailures(), (std::vector<std::string>{"TdMissing: error 2", "TdLong: error 234"}));
    EXPECT_TRUE(WaitFor([] {
      SERVICE_STATUS_PROCESS status{};
      return win32::services::ProgramServiceStatus(u"tdsvc", &status) && status.dwCurrentState == SERVICE_RUNNING;
    }));
    EXPECT_TRUE(WaitFor([] { return DebugLog::Contains("tdrun: window ready\n"); })) << DebugLog::Text();
    EXPECT_LT(PlaceOf("tdsvc: wmain -log\n"), PlaceOf("tdrun: wmain /background\n")) << DebugLog::Text();
  }
  EXPECT_LT(PlaceOf("tdrun: session ends yes, flags 0\n"), PlaceOf("tdrun: wmain returns\n")) << DebugLog::Text();
  // The startup program ran in a process of its own and ended there.
  EXPECT_TRUE(DebugLog::Contains("program C:\\Program Files\\TD\\tdrun.exe (")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains(") exited with code 0")) << DebugLog::Text();
  EXPECT_LT(PlaceOf("tdrun: wmain returns\n"), PlaceOf("tdsvc: control 5 on the dispatcher thread\n"));
  EXPECT_LT(PlaceOf("tdsvc: control 5 on the dispatcher thread\n"), PlaceOf("tdsvc: dispatcher returned TRUE\n"));
  EXPECT_TRUE(DebugLog::Contains("tdsvc: dispatcher returned TRUE\n"));
  EXPECT_FALSE(win32::services::IsProgramServiceRunning(u"tdsvc"));
  EXPECT_EQ(verifier.Failures(), std::vector<std::string>{});
}

TEST_F(ComputerBootTest, ComputerThatCannotRunDoesNotBoot) {
  // The other computer's end, listening: a connect is taken into its backlog.
  std::string otherEnd = (root_ / "other.sock").string();
  int listener = cable::ListenUnixCable(otherEnd);
  ASSERT_GE(listener, 0);
  struct Case {
    std::string extra;
    bool corruptHive;
    const char* message;
  } cases[] = {
      {"[devices]\nno_such_model =\n", false, "unknown device model 'no_such_model'"},
      {"[devices]\ntest_bus = bad\n", false, "setting 'bad' is refused"},
      {"[devices]\nps2_keyboard = big\n", false, "'big': the PS/2 devices take no setting"},
      {"", true, "registry hive"},
      {"[devices]\ntest_host_cable =\n", false, "the settings name no cable"},
      {"[devices]\ntest_host_cable =\n[cable]\nend = device\nmode = connect\nsocket = " + otherEnd + "\n", false,
       "not at the cable's host end"},
      {"[cable]\nend = host\nmode = connect\nsocket = " + std::string(120, 's') + "\n", false, "cannot connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::create_directories(root_ / "img");
    size_t openBefore = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    if (c.corruptHive) std::ofstream(HiveFileOf(root_ / "img")) << "no hive";
    try {
      Computer computer(Settings(c.extra));
      ADD_FAILURE() << "booted";
    } catch (const ComputerBootError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    if (c.corruptHive) {
      std::ifstream in(HiveFileOf(root_ / "img"));
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "no hive") << "the hive file is kept";
    }
    EXPECT_TRUE(modelEvents.empty() || modelEvents.back().rfind("stop", 0) == 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}), openBefore)
        << "a joined cable no model took is closed";
    std::filesystem::remove_all(root_ / "img");
  }
  ::close(listener);
}

TEST_F(ComputerBootTest, DeliverablesManifestNamesImagesAndStartTypes) {
  std::filesystem::path manifest = root_ / "deliverables.manifest";
  std::ofstream(manifest) << "kernel_driver tdbus.sys demand /build/a b/tdbus.sys\n\nexport_driver usbdevcore.sys - /b/u.sys\n"
                              "hardware_id tdbus.sys - USB\\VID_1234&PID_5316\nhardware_id tdbus.sys - USB\\TDLINK\n"
                              "library tdftapix.dll - /b/tdftapix.dll\n"
                              "class_filter tdbus.sys below {4d36e96b-e325-11ce-bfc1-08002be10318}\n"
                              "parameter tdbus.sys dword FilterTypes=0x0f\nparameter tdbus.sys sz Path=a b\n"
                              "processor tdbus.sys - x86\nroot_device tdbus.sys - HID\\TDLINK_HID\n";
  std::vector<Deliverable> read = ReadDeliverablesManifest(manifest);
  ASSERT_EQ(read.size(), 3u);
  ASSERT_EQ(read[0].classFilters.size(), 1u);
  EXPECT_EQ(read[0].classFilters[0].setupClass, u"{4d36e96b-e325-11ce-bfc1-08002be10318}");
  EXPECT_FALSE(read[0].classFilters[0].aboveClassDriver);
  ASSERT_EQ(read[0].parameters.size(), 2u);
  EXPECT_EQ(read[0].parameters[0].number, 15u);
  EXPECT_EQ(read[0].parameters[1].type, static_cast<ULONG>(REG_SZ));
  EXPECT_EQ(read[0].parameters[1].text, u"a b");
  EXPECT_EQ(read[0].forX64, std::vector<bool>{false});
  EXPECT_EQ(read[0].rootDevices, std::vector<std::u16string>{u"HID\\TDLINK_HID"});
  EXPECT_EQ(read[2].kind, Deliverable::Kind::Library);
  EXPECT_EQ(read[2].image, "tdftapix.dll");
  EXPECT_EQ(read[0].image, "tdbus.sys");
  EXPECT_EQ(read[0].hardwareIds, (std::vector<std::u16string>{u"USB\\VID_1234&PID_5316", u"USB\\TDLINK"}));
  EXPECT_TRUE(read[1].hardwareIds.empty());
  EXPECT_EQ(read[0].start, static_cast<ULONG>(SERVICE_DEMAND_START));
  EXPECT_EQ(read[0].builtFile, "/build/a b/tdbus.sys");
  EXPECT_EQ(read[1].kind, Deliverable::Kind::ExportDriver);
  const char* const kBad[] = {
      "kernel_driver tdbus.sys sometimes /b/x.sys\n",  // unknown start type
      "program tdbus.sys demand /b/x.sys\n",           // unknown kind
      "kernel_driver ../evil.sys demand /b/x.sys\n",   // an image name that leaves the drivers folder
      "kernel_driver tdbus.dll demand /b/x.sys\n",     // no driver image
      "library tdftapix.sys - /b/x.dll\n",             // no library image
      "library ..\\x.dll - /b/x.dll\n",               // a library name that leaves the program folder
      "library t.dll - /b/t.dll\nhardware_id t.dll - USB\\X\n",  // a library serves no device
      "kernel_driver tdbus.sys demand\n",              // no built file
      "hardware_id tdbus.sys - USB\\X\nkernel_driver tdbus.sys demand /b/x.sys\n",  // an id before its driver
      "export_driver u.sys - /b/u.sys\nhardware_id u.sys - USB\\X\n",  // an export driver serves no device
      "kernel_driver tdbus.sys demand /b/x.sys\nhardware_id tdbus.sys - USB\\A B\n",  // a space in the id
      "kernel_driver tdbus.sys demand /b/x.sys\nhardware_id tdbus.sys - USB\\A,B\n",  // a comma in the id
      "kernel_driver tdbus.sys demand /b/x.sys\nhardware_id tdbus.sys - USB\\\\X\n",  // an empty part
      "kernel_driver tdbus.sys demand /b/x.sys\nhardware_id tdbus.sys - \\USB\n",  // a leading backslash
      "kernel_driver t.sys demand /b/x.sys\nclass_filter t.sys beside {4d36e96b-e325-11ce-bfc1-08002be10318}\n",
      "kernel_driver t.sys demand /b/x.sys\nclass_filter t.sys above {4d36e96b-e325-11ce-bfc1-08002be1031}\n",
      "kernel_driver t.sys demand /b/x.sys\nclass_filter t.sys above {4d36e96b\\..\\..\\Services\\x-bfc1-08}\n",
      "class_filter t.sys above {4d36e96b-e325-11ce-bfc1-08002be10318}\nkernel_driver t.sys demand /b/x.sys\n",
      "kernel_driver t.sys demand /b/x.sys\nparameter t.sys dword Types=fifteen\n",
      "kernel_driver t.sys demand /b/x.sys\nparameter t.sys dword Types=0x100000000\n",
      "kernel_driver t.sys demand /b/x.sys\nparameter t.sys qword Types=1\n",
      "kernel_driver t.sys demand /b/x.sys\nparameter t.sys dword =1\n",
      "kernel_driver t.sys demand /b/x.sys\nparameter t.sys dword ..\\Start=1\n",  // a name that leaves the key
      "kernel_driver t.sys demand /b/x.sys\nprocessor t.sys - arm\n",
      "kernel_driver t.sys demand /b/x.sys\nroot_device t.sys - HID\\A B\n",
      "library t.dll - /b/t.dll\nroot_device t.dll - HID\\X\n",  // a library serves no device
  };
  for (const char* line : kBad) {
    std::ofstream(manifest) << line;
    EXPECT_THROW(ReadDeliverablesManifest(manifest), InstallError) << line;
  }
}

}  // namespace
}  // namespace platform::machine
