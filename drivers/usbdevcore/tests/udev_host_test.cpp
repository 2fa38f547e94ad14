// The library on the bridge model at the far end of a cable from a USB-host computer: the host
// controller's root hub enumerates the device the library presents, and URBs on its PDO move data
// to and from the client's transfers.
#include <gtest/gtest.h>

#include "drivers/usbdevcore/library_extension.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "testkit/udev_test_client.h"
#include "testkit/urb_client.h"
#include "testkit/usb_link_bench.h"

namespace udev_test {
namespace {

using platform::cable::UsbSpeed;
using platform::usbhost::UsbDevicePdo;
using platform::usbhost::testing::BulkUrb;
using platform::usbhost::testing::SubmitUrb;
using platform::usbhost::testing::UrbRequest;
using platform::usbhost::testing::UsbLinkBench;
using platform::usbhost::testing::UsbLinkBenchSettings;

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr UCHAR kOut = 0x01, kIn = 0x82;  // client endpoint indexes 1 and 2

// The controller computer's client started, constructed and enabled on the bench's bridge; the
// USB-host computer's hub enumerates what it presents.
class UdevHostTest : public ::testing::Test, public UdevClient {
 protected:
  void Bring(UsbSpeed hubSpeed, bool plugAndPlay = false) {
    platform::kernel::registry::ResetHive();
    UsbLinkBenchSettings settings;
    settings.hubSpeed = hubSpeed;
    settings.plugAndPlay = plugAndPlay;
    bench = std::make_unique<UsbLinkBench>(settings);
    ASSERT_TRUE(bench->Plugged());
    CreateClient();
    onEvent = CreatingEndpoints(0);
    ASSERT_EQ(StartOn(bench->Resources()), STATUS_SUCCESS);
    ASSERT_EQ(Construct(), STATUS_SUCCESS);
    ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
    hostPdo = bench->WaitForDevice(kDeadline);
    ASSERT_NE(hostPdo, nullptr);
  }
  // The host selects the configuration; the client creates its endpoints on the event.
  void Configure() {
    ASSERT_EQ(platform::usbhost::testing::SelectFirstConfiguration(hostPdo, &pipes), STATUS_SUCCESS);
    ASSERT_EQ(endpointHandles.size(), 2u);
    ASSERT_TRUE(pipes.count(kOut) && pipes.count(kIn));
  }
  void TearDown() override {
    if (bench != nullptr) DestroyClient();
    bench.reset();
  }

  URB Bulk(UCHAR address, std::vector<UCHAR>& buffer) {
    ULONG flags = USBD_SHORT_TRANSFER_OK | (address & 0x80 ? USBD_TRANSFER_DIRECTION_IN : 0);
    return BulkUrb(pipes[address], buffer.data(), static_cast<ULONG>(buffer.size()), flags);
  }

  std::unique_ptr<UsbLinkBench> bench;
  PDEVICE_OBJECT hostPdo = nullptr;
  std::map<UCHAR, USBD_PIPE_HANDLE> pipes;
};

struct SpeedCase {
  UsbSpeed hub;
  ULONG librarySpeed;
  USHORT bcdUsb;
  std::vector<UCHAR> UdevClient::*configuration;
};

class UdevHostSpeedTest : public UdevHostTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(UdevHostSpeedTest, TheHubEnumeratesTheDeviceAtItsSpeedAndNamesItsPdo) {
  const SpeedCase& c = GetParam();
  Bring(c.hub, true);
  const platform::usbhost::EnumeratedDevice& e = UsbDevicePdo::FromDeviceObject(hostPdo)->Device();
  EXPECT_EQ(e.speed, c.hub);
  EXPECT_EQ(set.Speed, c.librarySpeed);
  EXPECT_EQ(e.device.bcdUSB, c.bcdUsb);
  EXPECT_EQ(e.device.bMaxPacketSize0, c.hub == UsbSpeed::Super ? 9 : 64);
  EXPECT_EQ(e.configuration, this->*c.configuration);
  EXPECT_EQ(e.product, u"Link bridge");
  platform::kernel::pnp::WaitForPnpIdle();
  std::u16string ids(256, u'\0');
  ULONG length = 0;
  ASSERT_EQ(IoGetDeviceProperty(hostPdo, DevicePropertyHardwareID, static_cast<ULONG>(ids.size() * sizeof(char16_t)),
                                ids.data(), &length),
            STATUS_SUCCESS);
  ids.resize(length / sizeof(char16_t));
  const char16_t expected[] = u"USB\\VID_1234&PID_5678&REV_0100\0USB\\VID_1234&PID_5678\0";  // REG_MULTI_SZ
  EXPECT_EQ(ids, std::u16string(expected, std::size(expected)));
  Configure();
  EXPECT_EQ(set.ConfigurationValue, 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, UdevHostSpeedTest,
                         ::testing::Values(SpeedCase{UsbSpeed::Super, 3, 0x0300, &UdevClient::superSpeed},
                                           SpeedCase{UsbSpeed::High, 2, 0x0210, &UdevClient::highSpeed},
                                           SpeedCase{UsbSpeed::Full, 1, 0x0210, &UdevClient::fullSpeed}));

class UdevHostTransferTest : public UdevHostTest {
 protected:
  void SetUp() override {
    Bring(UsbSpeed::High);  // bulk packets of 512 bytes
    Configure();
  }
};

TEST_F(UdevHostTransferTest, BulkUrbsMeetTheClientsTransfersWithExactShortAndZeroLengthPackets) {
  struct Case {
    const char* what;
    UCHAR address;
    ULONG deviceLength;  // the client's transfer
    ULONG deviceFlags;
    ULONG hostLength;  // the URB's buffer
    ULONG moved;
  };
  const Case cases[] = {
      {"OUT of whole packets", kOut, 1024, 0, 1024, 1024},
      {"OUT ended by a short packet", kOut, 1024, 0, 700, 700},
      {"OUT of one zero-length packet", kOut, 0, 0, 0, 0},
      {"IN of whole packets", kIn, 1024, 0, 1024, 1024},
      {"IN ended by a short packet", kIn, 700, 0, 1024, 700},
      {"IN of whole packets ended by a zero-length packet", kIn, 1024, UDEV_TRANSFER_SHORT_PACKET_END, 2048, 1024},
      {"IN of one zero-length packet", kIn, 0, 0, 512, 0},
  };
  UCHAR seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool in = c.address & 0x80;
    TestTransfer device(in ? 2 : 1, c.deviceLength, c.deviceFlags);
    std::vector<UCHAR> data = Pattern(c.moved, seed++);
    std::vector<UCHAR> host(c.hostLength);
    if (in)
      std::copy(data.begin(), data.end(), device.storage.begin());
    else
      std::copy(data.begin(), data.end(), host.begin());
    NTSTATUS started = UDev_EpTransfer(ext, &device.t);
    // An IN transfer whose packets the cable takes from the chip at once may end while it starts.
    EXPECT_TRUE(started == STATUS_PENDING || (in && started == STATUS_SUCCESS)) << std::hex << started;
    URB urb = Bulk(c.address, host);
    EXPECT_EQ(SubmitUrb(hostPdo, &urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.moved);
    ASSERT_TRUE(device.WaitDone());
    EXPECT_EQ(device.t.Status, STATUS_SUCCESS);
    EXPECT_EQ(device.t.Actual, c.moved);
    const std::vector<UCHAR>& arrived = in ? host : device.storage;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), arrived.begin()));
  }
}

TEST_F(UdevHostTransferTest, AStalledEndpointFailsUrbsUntilTheHostResetsThePipe) {
  for (UCHAR address : {kIn, kOut}) {
    SCOPED_TRACE(static_cast<int>(address));
    UCHAR index = address & 0x80 ? 2 : 1;
    ASSERT_EQ(UDev_EpSetStall(ext, index), STATUS_SUCCESS);
    std::vector<UCHAR> buffer(512);
    URB stalled = Bulk(address, buffer);
    EXPECT_EQ(SubmitUrb(hostPdo, &stalled), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(stalled.UrbHeader.Status, USBD_STATUS_STALL_PID);

    URB reset{};
    reset.UrbPipeRequest.Hdr.Length = sizeof reset.UrbPipeRequest;
    reset.UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    reset.UrbPipeRequest.PipeHandle = pipes[address];
    ASSERT_EQ(SubmitUrb(hostPdo, &reset), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<PUDEV_ENDPOINT>(endpointHandles[index - 1])->Halt, 0);  // CLEAR_FEATURE(ENDPOINT_HALT)

    TestTransfer device(index, 512);
    std::vector<UCHAR> data = Pattern(512, 9);
    std::copy(data.begin(), data.end(), (address & 0x80 ? device.storage : buffer).begin());
    ASSERT_EQ(UDev_EpTransfer(ext, &device.t), STATUS_PENDING);
    URB urb = Bulk(address, buffer);
    EXPECT_EQ(SubmitUrb(hostPdo, &urb), STATUS_SUCCESS);
    ASSERT_TRUE(device.WaitDone());
    EXPECT_EQ(device.t.Status, STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), (address & 0x80 ? buffer : device.storage).begin()));
  }
}

TEST_F(UdevHostTransferTest, AnUnplugInTheMiddleOfATransferEndsBothSides) {
  TestTransfer device(1, 4096);
  ASSERT_EQ(UDev_EpTransfer(ext, &device.t), STATUS_PENDING);
  std::vector<UCHAR> first = Pattern(1024, 4);
  URB out = Bulk(kOut, first);
  ASSERT_EQ(SubmitUrb(hostPdo, &out), STATUS_SUCCESS);  // two packets of the four the client waits for
  std::vector<UCHAR> buffer(4096);
  URB in = Bulk(kIn, buffer);
  {
    UrbRequest reading(hostPdo, &in);
    EXPECT_FALSE(reading.Done());
    bench->Unplug();
    EXPECT_EQ(reading.Wait(), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(in.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
  }
  ASSERT_TRUE(device.WaitDone());
  EXPECT_EQ(device.t.Status, STATUS_PORT_DISCONNECTED);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_DETACHED));
  EXPECT_EQ(CountOf(UDEV_EVENT_DETACHED), 1u);
  EXPECT_TRUE(bench->Hub().WaitForDeviceGone(hostPdo, kDeadline));
}

TEST_F(UdevHostTransferTest, RemoteWakeupSignallingResumesTheHostsSuspendedPort) {
  ASSERT_TRUE(bench->Hub().Port().Suspend());
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_SUSPEND));
  ASSERT_EQ(UDevDebug_ThisIsATest(ext, 0x5761456E, nullptr, nullptr), STATUS_SUCCESS);  // "WaEn"
  ASSERT_EQ(UDevDebug_ThisIsATest(ext, 0x52656D57, nullptr, nullptr), STATUS_SUCCESS);  // "RemW"
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_RESUME));
  EXPECT_FALSE(bench->Hub().Port().Suspended());
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_ATTACHED));
}

}  // namespace
}  // namespace udev_test
