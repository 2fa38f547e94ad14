// Full-screen 1920 x 1080 redraws of a virtual display to the frame updates leaving the bus driver:
// through the outside display client (the monitor's frame buffer filled by a minimal monitor host,
// the change reported through the client, the bus driver's frame sender sending it; the desktop's
// compositor is not part of the figure), against a kernel display client that feeds
// the frame sender directly with the same redraw of its own surface, measured in the same run on
// one link device (two display slots of the bus driver, raw 24-bit updates), the paths taking turns
// redraw by redraw. A redraw counts as out when the far end of the cable has received the frame's
// bytes.
//
// Usage: virtual_display_frames [redraws per path, default 20]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "drivers/tdbus/tests/display_client.h"
#include "drivers/tdbus/tests/link_descriptors.h"
#include "platform/classdrv/display_client/outside_display_client.h"
#include "platform/classdrv/display_client/tests/recording_monitor_host.h"
#include "platform/hw/cable/cable_socket.h"
#include "platform/hw/usbhost/usb_root_hub.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/machine/install_step.h"
#include "platform/machine/installation_image.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "tdbus_guid.h"
#include "tdbus_ioctl.h"
#include "testkit/condition_poll.h"
#include "testkit/device_interface_access.h"
#include "build_tree_path.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr USHORT kWidth = 1920;
constexpr USHORT kHeight = 1080;
constexpr ULONG kClientNumber = 0;   // watched by the outside display client
constexpr ULONG kDirectNumber = 20;  // beyond what it watches: the direct client's slot
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 3 + 1024;  // the pixels and one header
constexpr auto kWait = std::chrono::seconds(30);

NTSTATUS Control(HANDLE file, ULONG code, const void* input, ULONG inputLength, void* output = nullptr,
                 ULONG outputLength = 0) {
  IO_STATUS_BLOCK status{};
  return NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &status, code, const_cast<void*>(input), inputLength,
                               output, outputLength);
}

std::vector<uint8_t> FullHdDescriptor(ULONG id) {
  TD_DISPLAY_DESCRIPTOR header{id, 1, 0};
  TDBUS_DISPLAY_MODE mode{kWidth, kHeight, 32, 60};
  std::vector<uint8_t> bytes(sizeof header + sizeof mode);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, &mode, sizeof mode);
  return bytes;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A link device of its own on the USB-host side, with the bus driver installed and started.
class LinkDevice {
 public:
  bool Start() {
    char pattern[] = "/tmp/tdlink-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    root_ = pattern;
    std::filesystem::create_directories(root_ / "c/Windows/System32/drivers");
    platform::win32::DriveMap::Set({{'C', root_ / "c"}});
    platform::kernel::registry::ResetHive();
    platform::machine::ConnectKernelToDriveMap();
    std::filesystem::copy_file(TDBUS_FILE, root_ / "c/Windows/System32/drivers/tdbus.sys");
    platform::machine::ServiceEntry service;
    service.name = u"tdbus";
    if (platform::machine::WriteServiceEntry(service) != STATUS_SUCCESS ||
        platform::kernel::pnp::InstallDriverForId(tdbus::testing::kLinkDeviceId,
                                                  {u"tdbus", {}, {}, {}, u"Link device"}) != STATUS_SUCCESS)
      return false;
    events_ = std::make_unique<tdlink::testing::InterfaceEventQueue>(GUID_DEVINTERFACE_TDBUS);
    auto [hostFd, deviceFd] = platform::cable::CableSocketPair();
    device_ = std::make_unique<platform::usbhost::testing::ScriptedUsbDevice>(deviceFd, platform::cable::UsbSpeed::Super,
                                                                             tdbus::testing::LinkDescriptors({}));
    platform::usbhost::UsbRootHubSettings settings;
    settings.plugAndPlay = true;
    hub_ = std::make_unique<platform::usbhost::UsbRootHub>(hostFd, settings);
    device_->CountOnly(0x01);
    device_->Connect();
    tdlink::testing::InterfaceEvent event;
    LARGE_INTEGER timeout;
    timeout.QuadPart = -200000000LL;  // 20 s
    if (events_->Next(timeout, &event) != STATUS_SUCCESS || !event.Arrival()) return false;
    name_ = event.name;
    return true;
  }
  void Stop() {
    hub_.reset();
    device_.reset();
    platform::kernel::pnp::WaitForPnpIdle();
    events_.reset();
    platform::win32::DriveMap::Set({});
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  HANDLE Open(const std::u16string& channel) {
    HANDLE file = nullptr;
    return tdlink::testing::OpenInterface(name_ + channel, &file) == STATUS_SUCCESS ? file : nullptr;
  }
  uint64_t FrameBytes() { return device_->OutBytes(0x01); }
  bool WaitForFrameBytes(uint64_t count) { return device_->WaitForOutBytes(0x01, count); }

 private:
  std::filesystem::path root_;
  std::unique_ptr<tdlink::testing::InterfaceEventQueue> events_;
  std::unique_ptr<platform::usbhost::testing::ScriptedUsbDevice> device_;
  std::unique_ptr<platform::usbhost::UsbRootHub> hub_;
  std::u16string name_;
};

// One redraw of `path`; the seconds until its bytes were out, or a negative value when they never
// were.
template <typename Redraw>
double TimeRedraw(LinkDevice& link, Redraw redraw) {
  const uint64_t before = link.FrameBytes();
  const auto start = Clock::now();
  redraw();
  if (!link.WaitForFrameBytes(before + kFrameBytes)) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int redraws = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  LinkDevice link;
  if (!link.Start()) {
    std::fprintf(stderr, "the link device did not start\n");
    return 1;
  }
  HANDLE control = link.Open(u"\\DmaSet1");
  const ULONG one = 1;
  TDBUS_COMPRESSION raw{0, 0, 0, 4, 3, 75, 0xFFFF};
  Control(control, IOCTL_TDBUS_SET_LINK_MODE, &one, 4);
  Control(control, IOCTL_TDBUS_SET_COMPRESSION, &raw, sizeof raw);
  HANDLE displays[2] = {};
  const ULONG numbers[2] = {kClientNumber, kDirectNumber};
  for (ULONG i = 0; i < 2; ++i) {
    std::vector<uint8_t> descriptor = FullHdDescriptor(i);
    Control(control, IOCTL_TDBUS_ATTACH_DISPLAY, descriptor.data(), static_cast<ULONG>(descriptor.size()));
    displays[i] = link.Open(i == 0 ? u"\\DISP00" : u"\\DISP01");
    TDBUS_ASSOCIATE_DISP associate{numbers[i], 0, 1, 0};
    Control(displays[i], IOCTL_P2USBDDI_ASSOCIATE_DISP, &associate, sizeof associate, &associate, sizeof associate);
  }

  platform::classdrv::testing::RecordingMonitorHost host;
  auto client = std::make_unique<platform::classdrv::OutsideDisplayClient>(host);
  tdbus::testing::DisplayClient direct;
  bool ready = tdlink::testing::PollUntil([&] { return host.Monitors().size() == 1; }, kWait) &&
               direct.Connect(kDirectNumber, false) == STATUS_SUCCESS && direct.Register() &&
               direct.SetMode(kWidth, kHeight, 32, 0) && direct.StartOutput();
  const ULONG monitor = ready ? host.Monitors().front().id : 0;
  std::vector<double> throughClient, fedDirectly;
  bool lost = false;
  for (int n = 0; ready && n <= redraws && !lost; ++n) {
    const ULONG pixel = 0x00010203u * static_cast<ULONG>(n + 1);
    const double viaClient = TimeRedraw(link, [&] { host.Draw(monitor, 0, 0, kWidth, kHeight, pixel); });
    const double viaTable = TimeRedraw(link, [&] {
      // The same fill as the display host's, then the report.
      std::vector<UCHAR>& surface = direct.Surface();
      std::fill_n(reinterpret_cast<ULONG*>(surface.data()), surface.size() / 4, pixel);
      direct.Report({0, 0, kWidth, kHeight});
    });
    lost = viaClient < 0 || viaTable < 0;
    if (n == 0) continue;  // the first of each only starts the paths
    throughClient.push_back(viaClient);
    fedDirectly.push_back(viaTable);
  }
  if (!ready || lost) std::fprintf(stderr, ready ? "a redraw's updates did not all leave\n" : "the displays did not start\n");

  client.reset();
  direct.StopOutput();
  direct.Unregister();
  const ULONG zero = 0;
  Control(control, IOCTL_TDBUS_SET_LINK_MODE, &zero, 4);
  for (HANDLE display : displays) NtClose(display);
  NtClose(control);
  direct.Disconnect();
  link.Stop();
  if (!ready || lost) return 1;

  const double client_s = Median(throughClient), direct_s = Median(fedDirectly);
  const double mb = static_cast<double>(kFrameBytes) / 1e6;
  std::printf("full-screen %ux%u redraws, %d per path, raw 24-bit updates (median)\n", kWidth, kHeight, redraws);
  std::printf("  through the outside display client: %8.2f ms  %7.1f redraws/s  %7.1f MB/s\n", client_s * 1e3,
              1 / client_s, mb / client_s);
  std::printf("  frame sender fed directly:          %8.2f ms  %7.1f redraws/s  %7.1f MB/s\n", direct_s * 1e3,
              1 / direct_s, mb / direct_s);
  std::printf("  ratio (client / direct time):       %8.2f\n", client_s / direct_s);
  return 0;
}
