// The root hub, enumeration and the PDO's URBs against a scripted device on the cable's far end.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/platform_clock.h"
#include "platform/base/verifier.h"
#include "platform/hw/cable/cable_socket.h"
#include "platform/hw/usb/usbd_configuration.h"
#include "platform/hw/usbhost/usb_device_ids.h"
#include "platform/hw/usbhost/usb_root_hub.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/power_manager_control.h"
#include "testkit/scripted_usb_device.h"
#include "testkit/urb_client.h"

namespace platform::usbhost {
namespace {

using cable::UsbSpeed;
using testing::ScriptedDescriptors;
using testing::ScriptedUsbDevice;
using testing::SubmitUrb;
using testing::UrbRequest;
using testing::VendorDevice;

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr UCHAR kBulkOut = 0x02, kBulkIn = 0x81;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return bytes;
}

USHORT BulkPacket(UsbSpeed speed) { return speed == UsbSpeed::Super ? 1024 : speed == UsbSpeed::High ? 512 : 64; }

// How the bench's device answers the enumeration, and how long the hub waits for each answer.
struct Answering {
  bool silent = false;           // never
  bool holdFirstAnswer = false;  // the first request only when the test says
  std::chrono::milliseconds requestTimeout = kEnumerationRequestTimeout;
};

// A scripted device on one end of an in-process cable and a root hub on the other.
class Bench {
 public:
  Bench(UsbSpeed deviceSpeed, UsbSpeed hubSpeed, ScriptedDescriptors descriptors, Answering answering = {}) {
    auto [hostFd, deviceFd] = cable::CableSocketPair();
    device_ = std::make_unique<ScriptedUsbDevice>(deviceFd, deviceSpeed, std::move(descriptors));
    device_->SetSilent(answering.silent);
    if (answering.holdFirstAnswer) device_->HoldNextAnswer();
    UsbRootHubSettings settings;
    settings.maxSpeed = hubSpeed;
    settings.enumerationRequestTimeout = answering.requestTimeout;
    hub_ = std::make_unique<UsbRootHub>(hostFd, settings);
    device_->Connect();
  }
  ~Bench() {
    hub_.reset();
    device_.reset();
  }
  ScriptedUsbDevice& Device() { return *device_; }
  UsbRootHub& Hub() { return *hub_; }

 private:
  std::unique_ptr<ScriptedUsbDevice> device_;
  std::unique_ptr<UsbRootHub> hub_;
};

// ---- Enumeration --------------------------------------------------------------------------------

struct SpeedCase {
  UsbSpeed device, hub, expected;
  std::vector<std::string> requests;  // what the device sees, in order
};

class EnumerationTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(EnumerationTest, EnumeratesOverEndpointZeroAndCreatesThePdo) {
  const SpeedCase& c = GetParam();
  ScriptedDescriptors descriptors = VendorDevice(c.device, {{kBulkIn, BulkPacket(c.device)}, {kBulkOut, BulkPacket(c.device)}});
  if (c.expected != c.device) descriptors = VendorDevice(c.expected, {{kBulkIn, 512}, {kBulkOut, 512}});
  Bench bench(c.device, c.hub, descriptors);
  PDEVICE_OBJECT pdo = bench.Hub().WaitForDevice(kDeadline);
  ASSERT_NE(pdo, nullptr);
  UsbDevicePdo* device = UsbDevicePdo::FromDeviceObject(pdo);
  ASSERT_NE(device, nullptr);
  const EnumeratedDevice& e = device->Device();
  EXPECT_EQ(e.speed, c.expected);
  EXPECT_EQ(e.address, 1);
  EXPECT_EQ(e.device.idVendor, 0x10B5);
  EXPECT_EQ(e.configuration, descriptors.configuration);
  EXPECT_EQ(e.bos, descriptors.bos);
  EXPECT_EQ(e.product, u"Scripted Link");
  EXPECT_EQ(e.serialNumber, u"SN0001");
  EXPECT_EQ(bench.Device().Requests(), c.requests);
  EXPECT_EQ(pdo->Flags & DO_DEVICE_INITIALIZING, 0u);
}

const std::vector<std::string> kHeadRequests = {"80 06 0100 0000 0008", "00 05 0001 0000 0000", "80 06 0100 0000 0012"};
std::vector<std::string> Requests(std::vector<std::string> middle, std::vector<std::string> tail = {}) {
  std::vector<std::string> all = kHeadRequests;
  all.insert(all.end(), middle.begin(), middle.end());
  for (const char* s : {"80 06 0300 0000 00ff", "80 06 0301 0409 00ff", "80 06 0302 0409 00ff", "80 06 0303 0409 00ff"})
    all.push_back(s);
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, EnumerationTest,
    ::testing::Values(
        SpeedCase{UsbSpeed::Full, UsbSpeed::Super, UsbSpeed::Full,
                  Requests({"80 06 0200 0000 0009", "80 06 0200 0000 0020"})},
        SpeedCase{UsbSpeed::High, UsbSpeed::Super, UsbSpeed::High,
                  Requests({"80 06 0f00 0000 0005", "80 06 0f00 0000 000c", "80 06 0200 0000 0009",
                            "80 06 0200 0000 0020"})},
        // SuperSpeed: the BOS set's U1/U2 exit latencies go back with SET_SEL.
        SpeedCase{UsbSpeed::Super, UsbSpeed::Super, UsbSpeed::Super,
                  Requests({"80 06 0f00 0000 0005", "80 06 0f00 0000 0016", "80 06 0200 0000 0009",
                            "80 06 0200 0000 002c"},
                           {"00 30 0000 0000 0006 data=0a0aff07ff07", "00 31 0028 0000 0000"})},
        // The port is slower than the device: both run at the port's speed.
        SpeedCase{UsbSpeed::Super, UsbSpeed::High, UsbSpeed::High,
                  Requests({"80 06 0f00 0000 0005", "80 06 0f00 0000 000c", "80 06 0200 0000 0009",
                            "80 06 0200 0000 0020"})}));

TEST(Enumeration, ADeviceWithBrokenDescriptorsGetsNoPdo) {
  struct Case {
    const char* what;
    void (*spoil)(ScriptedDescriptors&);
  };
  const Case cases[] = {
      {"a configuration set whose last descriptor runs past wTotalLength",
       [](ScriptedDescriptors& d) { d.configuration[9 + 9] = 40; }},
      {"a device descriptor that is too short", [](ScriptedDescriptors& d) { d.device.resize(12); }},
      {"endpoint 0 too small for high speed", [](ScriptedDescriptors& d) { d.device[7] = 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDescriptors d = VendorDevice(UsbSpeed::High, {{kBulkIn, 512}});
    c.spoil(d);
    Bench bench(UsbSpeed::High, UsbSpeed::High, d);
    auto start = std::chrono::steady_clock::now();
    while (bench.Hub().FailedEnumerations() == 0 && std::chrono::steady_clock::now() - start < kDeadline)
      std::this_thread::yield();
    EXPECT_EQ(bench.Hub().FailedEnumerations(), 1u);
    EXPECT_EQ(bench.Hub().WaitForDevice(std::chrono::milliseconds(0)), nullptr);
  }
}

TEST(Enumeration, ADeviceThatNeverAnswersTimesOutAndTheNextAttachEnumerates) {
  Bench bench(UsbSpeed::High, UsbSpeed::High, VendorDevice(UsbSpeed::High, {{kBulkIn, 512}}),
              {.silent = true, .requestTimeout = std::chrono::milliseconds(50)});
  auto start = std::chrono::steady_clock::now();
  while (bench.Hub().FailedEnumerations() == 0 && std::chrono::steady_clock::now() - start < kDeadline)
    std::this_thread::yield();
  EXPECT_EQ(bench.Hub().FailedEnumerations(), 1u);
  // Given up after the first request and never asked again. On a loaded machine the 50 ms can
  // pass before the request has crossed the cable, so the device may not have seen it at all.
  std::vector<std::string> asked = bench.Device().Requests();
  EXPECT_LE(asked.size(), 1u) << "one request, given up";
  for (const std::string& request : asked) EXPECT_EQ(request, "80 06 0100 0000 0008");
  EXPECT_EQ(bench.Hub().WaitForDevice(std::chrono::milliseconds(0)), nullptr);

  // The port is free again: the same device, answering now, attaches and is enumerated.
  bench.Device().SetSilent(false);
  bench.Device().Port().Disconnect();
  ASSERT_TRUE(bench.Device().Port().Connect());
  EXPECT_NE(bench.Hub().WaitForDevice(kDeadline), nullptr);
  EXPECT_EQ(bench.Hub().FailedEnumerations(), 1u);
}

// The platform clock may run many times faster than real time; the device does not, so its answer
// is waited for in real time. Here a platform second passes in a microsecond, and the device
// answers only once the test has seen its request arrive.
TEST(Enumeration, ADeviceSlowerThanTheSpedUpClockIsStillEnumerated) {
  struct FastClock {
    double before = PlatformClock::TimeScale();
    FastClock() { PlatformClock::SetTimeScale(1e6); }
    ~FastClock() { PlatformClock::SetTimeScale(before); }
  } fastClock;
  Bench bench(UsbSpeed::High, UsbSpeed::High, VendorDevice(UsbSpeed::High, {{kBulkIn, 512}}),
              {.holdFirstAnswer = true});
  ASSERT_TRUE(bench.Device().WaitForRequest("80 06 0100"));
  bench.Device().AnswerHeld();
  EXPECT_NE(bench.Hub().WaitForDevice(kDeadline), nullptr);
  EXPECT_EQ(bench.Hub().FailedEnumerations(), 0u);
}

// ---- Identifiers --------------------------------------------------------------------------------

TEST(DeviceIds, AsAWindowsHubGivesThem) {
  EnumeratedDevice e;
  ScriptedDescriptors d = VendorDevice(UsbSpeed::High, {{kBulkIn, 512}}, 0x10B5, 0x3380, 0x0AB0);
  std::memcpy(&e.device, d.device.data(), sizeof e.device);
  e.configuration = d.configuration;
  e.serialNumber = u"SN0001";
  EXPECT_EQ(UsbDeviceId(e), u"USB\\VID_10B5&PID_3380");
  EXPECT_EQ(UsbHardwareIds(e), (std::vector<std::u16string>{u"USB\\VID_10B5&PID_3380&REV_0AB0", u"USB\\VID_10B5&PID_3380"}));
  // Class 0 on the device: the only interface's class.
  EXPECT_EQ(UsbCompatibleIds(e), (std::vector<std::u16string>{u"USB\\Class_FF&SubClass_00&Prot_00",
                                                              u"USB\\Class_FF&SubClass_00", u"USB\\Class_FF"}));
  EXPECT_EQ(UsbInstanceId(e, 3), u"SN0001");

  EnumeratedDevice classed = e;
  classed.device.bDeviceClass = 0xDC;
  classed.device.bDeviceSubClass = 0x01;
  classed.device.bDeviceProtocol = 0x02;
  EXPECT_EQ(UsbCompatibleIds(classed)[0], u"USB\\Class_DC&SubClass_01&Prot_02");

  EnumeratedDevice composite = e;
  composite.configuration[4] = 2;  // bNumInterfaces
  EXPECT_EQ(UsbCompatibleIds(composite), (std::vector<std::u16string>{u"USB\\DevClass_00&SubClass_00&Prot_00",
                                                                      u"USB\\DevClass_00&SubClass_00",
                                                                      u"USB\\DevClass_00", u"USB\\COMPOSITE"}));
}

TEST(DeviceIds, ASerialNumberThatCannotNameAnInstanceGivesThePortNumber) {
  for (const std::u16string& serial :
       std::vector<std::u16string>{u"", u"A,B", u"A B", u"\u00e9t\u00e9", std::u16string(127, u'7')}) {
    EnumeratedDevice e;
    e.serialNumber = serial;
    EXPECT_FALSE(HasUsableSerialNumber(e));
    EXPECT_EQ(UsbInstanceId(e, 4), u"4");
  }
}

// ---- URBs ---------------------------------------------------------------------------------------

class UrbTest : public ::testing::Test {
 protected:
  static constexpr UsbSpeed kSpeed = UsbSpeed::High;
  static constexpr USHORT kPacket = 512;

  void SetUp() override {
    bench_ = std::make_unique<Bench>(kSpeed, UsbSpeed::Super, VendorDevice(kSpeed, {{kBulkIn, kPacket}, {kBulkOut, kPacket}}));
    pdo_ = bench_->Hub().WaitForDevice(kDeadline);
    ASSERT_NE(pdo_, nullptr);
    Configure();
  }
  void TearDown() override { bench_.reset(); }

  ScriptedUsbDevice& Device() { return bench_->Device(); }

  // Selects the configuration as a client driver does and checks the pipes it got.
  void Configure() {
    std::vector<UCHAR> interface;
    ASSERT_EQ(testing::SelectFirstConfiguration(pdo_, &pipes_, &interface), STATUS_SUCCESS);
    auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(interface.data());
    EXPECT_EQ(info->Class, 0xFF);
    ASSERT_EQ(info->NumberOfPipes, 2u);
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
      EXPECT_EQ(info->Pipes[i].PipeType, UsbdPipeTypeBulk);
      EXPECT_EQ(info->Pipes[i].MaximumPacketSize, kPacket);
      EXPECT_EQ(info->Pipes[i].MaximumTransferSize, static_cast<ULONG>(USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE));
    }
    EXPECT_TRUE(pipes_.count(kBulkIn) && pipes_.count(kBulkOut));
    EXPECT_TRUE(Device().WaitForRequest("00 09 0001"));
  }

  NTSTATUS ReadDescriptor(UCHAR type, std::vector<UCHAR>& buffer, URB* out) {
    *out = testing::DescriptorUrb(type, buffer);
    return SubmitUrb(pdo_, out);
  }

  static URB Bulk(USBD_PIPE_HANDLE pipe, void* buffer, ULONG length, ULONG flags) {
    return testing::BulkUrb(pipe, buffer, length, flags);
  }
  URB Out(std::vector<uint8_t>& data) {
    return Bulk(pipes_[kBulkOut], data.data(), static_cast<ULONG>(data.size()), USBD_SHORT_TRANSFER_OK);
  }
  URB In(std::vector<uint8_t>& buffer, ULONG flags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) {
    return Bulk(pipes_[kBulkIn], buffer.data(), static_cast<ULONG>(buffer.size()), flags);
  }
  static URB ResetPipeUrb(USBD_PIPE_HANDLE pipe) {
    URB urb{};
    urb.UrbPipeRequest.Hdr.Length = sizeof urb.UrbPipeRequest;
    urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    urb.UrbPipeRequest.PipeHandle = pipe;
    return urb;
  }

  std::unique_ptr<Bench> bench_;
  PDEVICE_OBJECT pdo_ = nullptr;
  std::map<UCHAR, USBD_PIPE_HANDLE> pipes_;
};

// Sets the device power state of `pdo` with a device set-power request and waits for its end.
NTSTATUS SetDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state) {
  struct Done {
    KEVENT event;
    NTSTATUS status;
  } done{};
  KeInitializeEvent(&done.event, NotificationEvent, FALSE);
  POWER_STATE power;
  power.DeviceState = state;
  NTSTATUS status = PoRequestPowerIrp(
      pdo, IRP_MN_SET_POWER, power,
      [](PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK io) {
        auto* d = static_cast<Done*>(context);
        d->status = io->Status;
        KeSetEvent(&d->event, IO_NO_INCREMENT, FALSE);
      },
      &done, nullptr);
  if (status != STATUS_PENDING && !NT_SUCCESS(status)) return status;
  KeWaitForSingleObject(&done.event, Executive, KernelMode, FALSE, nullptr);
  return done.status;
}

std::vector<std::string> PortEvents(const std::vector<std::string>& requests) {
  std::vector<std::string> events;
  for (const std::string& r : requests)
    if (r == "suspend" || r == "resume") events.push_back(r);
  return events;
}

TEST_F(UrbTest, ALowPowerStateSuspendsThePortAndD0ResumesIt) {
  ASSERT_EQ(SetDevicePower(pdo_, PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_TRUE(Device().WaitForRequest("suspend"));
  EXPECT_TRUE(bench_->Hub().Port().Suspended());
  EXPECT_EQ(kernel::power::DevicePowerStateOf(pdo_), PowerDeviceD3);

  ASSERT_EQ(SetDevicePower(pdo_, PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_TRUE(Device().WaitForRequest("resume"));
  EXPECT_FALSE(bench_->Hub().Port().Suspended());
  std::vector<uint8_t> data = Pattern(3 * kPacket, 5);
  URB urb = Out(data);
  EXPECT_EQ(SubmitUrb(pdo_, &urb), STATUS_SUCCESS) << "the resumed device moves data";

  // D0 again changes nothing; D2 suspends once more. The cable keeps the order, so the list shows
  // no resume between the two suspends.
  ASSERT_EQ(SetDevicePower(pdo_, PowerDeviceD0), STATUS_SUCCESS);
  ASSERT_EQ(SetDevicePower(pdo_, PowerDeviceD2), STATUS_SUCCESS);
  ASSERT_TRUE(Device().WaitForOutPackets(kBulkOut, 3));
  auto start = std::chrono::steady_clock::now();
  while (PortEvents(Device().Requests()).size() < 3 && std::chrono::steady_clock::now() - start < kDeadline)
    std::this_thread::yield();
  EXPECT_EQ(PortEvents(Device().Requests()), (std::vector<std::string>{"suspend", "resume", "suspend"}));
}

TEST_F(UrbTest, DescriptorReadEndsShortWhenTheDeviceHasLess) {
  std::vector<UCHAR> buffer(64, 0xEE);
  URB urb{};
  ASSERT_EQ(ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, buffer, &urb), STATUS_SUCCESS);
  EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
  EXPECT_EQ(buffer[0], 18);
  EXPECT_EQ(buffer[18], 0xEE);
  // A descriptor the device does not have is stalled.
  ASSERT_EQ(ReadDescriptor(USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE, buffer, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
}

TEST_F(UrbTest, OutTransfersGoInMaxPacketPiecesWithoutAnAddedZeroLengthPacket) {
  struct Case {
    size_t length;
    std::vector<size_t> packets;
  };
  const Case cases[] = {{0, {0}}, {512, {512}}, {1000, {512, 488}}, {1024, {512, 512}}, {1, {1}}};
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> data = Pattern(c.length, static_cast<uint8_t>(c.length));
    URB urb = Out(data);
    ASSERT_EQ(SubmitUrb(pdo_, &urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.length);
    ASSERT_TRUE(Device().WaitForOutPackets(kBulkOut, seen + c.packets.size()));
    auto packets = Device().OutPackets(kBulkOut);
    ASSERT_EQ(packets.size(), seen + c.packets.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      EXPECT_EQ(packets[seen + i].size(), c.packets[i]);
      joined.insert(joined.end(), packets[seen + i].begin(), packets[seen + i].end());
    }
    EXPECT_EQ(joined, data);
    seen = packets.size();
  }
}

TEST_F(UrbTest, InTransfersEndOnTheirLengthOrOnAShortPacket) {
  struct Case {
    const char* what;
    size_t sent;
    size_t asked;
    bool zeroLengthEnd;
    ULONG flags;
    NTSTATUS status;
    USBD_STATUS usbd;
    size_t received;
  };
  const ULONG ok = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
  const Case cases[] = {
      {"exact length in full packets", 1024, 1024, false, ok, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 1024},
      {"a short last packet", 700, 1024, false, ok, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 700},
      {"full packets ended by a zero-length packet", 512, 1024, true, ok, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 512},
      {"only a zero-length packet", 0, 512, false, ok, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 0},
      {"short without USBD_SHORT_TRANSFER_OK", 100, 512, false, USBD_TRANSFER_DIRECTION_IN, STATUS_UNSUCCESSFUL,
       USBD_STATUS_ERROR_SHORT_TRANSFER, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = Pattern(c.sent, 3);
    Device().QueueIn(kBulkIn, data, kPacket, c.zeroLengthEnd);
    std::vector<uint8_t> buffer(c.asked);
    URB urb = In(buffer, c.flags);
    EXPECT_EQ(SubmitUrb(pdo_, &urb), c.status);
    EXPECT_EQ(urb.UrbHeader.Status, c.usbd);
    ASSERT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.received);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.received, buffer.begin()));
  }
}

TEST_F(UrbTest, InDataArrivesThroughAnMdl) {
  std::vector<uint8_t> data = Pattern(3000, 9);
  Device().QueueIn(kBulkIn, data, kPacket);
  std::vector<uint8_t> buffer(4096);
  PMDL mdl = IoAllocateMdl(buffer.data(), static_cast<ULONG>(buffer.size()), FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  MmBuildMdlForNonPagedPool(mdl);
  URB urb = Bulk(pipes_[kBulkIn], nullptr, 4096, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
  urb.UrbBulkOrInterruptTransfer.TransferBufferMDL = mdl;
  EXPECT_EQ(SubmitUrb(pdo_, &urb), STATUS_SUCCESS);
  EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 3000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
  IoFreeMdl(mdl);
}

TEST_F(UrbTest, AStallFailsTransfersUntilThePipeIsReset) {
  for (UCHAR ep : {kBulkIn, kBulkOut}) {
    SCOPED_TRACE(static_cast<int>(ep));
    Device().Halt(ep);
    std::vector<uint8_t> buffer(512);
    auto transfer = [&] {
      URB urb = ep == kBulkIn ? In(buffer) : Out(buffer);
      NTSTATUS status = SubmitUrb(pdo_, &urb);
      return std::make_pair(status, urb.UrbHeader.Status);
    };
    // The halt reaches the host with the device's next message; a transfer before it waits.
    EXPECT_EQ(transfer(), std::make_pair(STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID));
    EXPECT_EQ(transfer(), std::make_pair(STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID));
    URB reset = ResetPipeUrb(pipes_[ep]);
    ASSERT_EQ(SubmitUrb(pdo_, &reset), STATUS_SUCCESS);
    EXPECT_EQ(reset.UrbHeader.Status, USBD_STATUS_SUCCESS);
    char clear[32];
    std::snprintf(clear, sizeof clear, "02 01 0000 %04x 0000", ep);
    EXPECT_TRUE(Device().WaitForRequest(clear));
    if (ep == kBulkIn) Device().QueueIn(kBulkIn, Pattern(512, 1), kPacket);
    EXPECT_EQ(transfer(), std::make_pair(STATUS_SUCCESS, USBD_STATUS_SUCCESS));
  }
}

TEST_F(UrbTest, PipeHandlesThatAreNotOpenPipesAreRefused) {
  std::vector<uint8_t> buffer(64);
  int local = 0;
  for (USBD_PIPE_HANDLE handle : {USBD_PIPE_HANDLE(nullptr), USBD_PIPE_HANDLE(&local), USBD_PIPE_HANDLE(0x10)}) {
    URB urb = Bulk(handle, buffer.data(), 64, USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(SubmitUrb(pdo_, &urb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    URB reset = ResetPipeUrb(handle);
    EXPECT_EQ(SubmitUrb(pdo_, &reset), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(reset.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
  }
  // The direction flag must agree with the pipe's endpoint.
  URB wrongWay = Bulk(pipes_[kBulkOut], buffer.data(), 64, USBD_TRANSFER_DIRECTION_IN);
  EXPECT_EQ(SubmitUrb(pdo_, &wrongWay), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(wrongWay.UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
}

TEST_F(UrbTest, DeconfiguringClosesEveryPipe) {
  URB urb{};
  urb.UrbSelectConfiguration.Hdr.Length = sizeof urb.UrbSelectConfiguration;
  urb.UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  ASSERT_EQ(SubmitUrb(pdo_, &urb), STATUS_SUCCESS);
  EXPECT_TRUE(Device().WaitForRequest("00 09 0000"));
  std::vector<uint8_t> data(8);
  URB out = Out(data);
  EXPECT_EQ(SubmitUrb(pdo_, &out), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(out.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
  // Selecting again opens new pipes; the old handles stay closed.
  auto old = pipes_;
  Configure();
  EXPECT_NE(old[kBulkOut], pipes_[kBulkOut]);
  out = Bulk(old[kBulkOut], data.data(), 8, 0);
  EXPECT_EQ(SubmitUrb(pdo_, &out), STATUS_INVALID_PARAMETER);
}

TEST_F(UrbTest, UrbsShorterThanTheirStructureOrOfUnknownFunctionsAreRefused) {
  std::vector<uint8_t> data(8);
  struct Case {
    USHORT function;
    USHORT length;
    USBD_STATUS usbd;
  };
  // The 32-bit sizes are too short for the 64-bit structures.
  const Case cases[] = {{URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 72, USBD_STATUS_INVALID_PARAMETER},
                        {URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, 24, USBD_STATUS_INVALID_PARAMETER},
                        {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 80, USBD_STATUS_INVALID_PARAMETER},
                        {URB_FUNCTION_SELECT_CONFIGURATION, 16, USBD_STATUS_INVALID_PARAMETER},
                        {0x0077, 200, USBD_STATUS_INVALID_URB_FUNCTION}};
  for (const Case& c : cases) {
    URB urb = Out(data);
    urb.UrbHeader.Function = c.function;
    urb.UrbHeader.Length = c.length;
    EXPECT_EQ(SubmitUrb(pdo_, &urb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, c.usbd);
  }
  EXPECT_TRUE(Device().OutPackets(kBulkOut).empty());
}

TEST_F(UrbTest, ATransferThatNeverCompletesIsCancelledThroughIoCancelIrp) {
  for (UCHAR ep : {kBulkIn, kBulkOut}) {
    SCOPED_TRACE(static_cast<int>(ep));
    Device().Port().InjectHang(ep);
    std::vector<uint8_t> buffer(2048, 1);
    URB urb = ep == kBulkIn ? In(buffer) : Out(buffer);
    UrbRequest request(pdo_, &urb);
    EXPECT_FALSE(request.Done());
    EXPECT_TRUE(IoCancelIrp(request.Irp()));
    EXPECT_EQ(request.Wait(), STATUS_CANCELLED);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
  }
  // The pipes work on afterwards.
  std::vector<uint8_t> data = Pattern(100, 4);
  URB out = Out(data);
  EXPECT_EQ(SubmitUrb(pdo_, &out), STATUS_SUCCESS);
}

TEST_F(UrbTest, ANakStormDelaysAnOutTransferWithoutLosingData) {
  Device().Port().InjectNakStorm(kBulkOut, 50);
  std::vector<uint8_t> data = Pattern(64 * 512 + 3, 8);
  URB out = Out(data);
  ASSERT_EQ(SubmitUrb(pdo_, &out), STATUS_SUCCESS);
  ASSERT_TRUE(Device().WaitForOutPackets(kBulkOut, 65));
  std::vector<uint8_t> joined;
  for (const auto& p : Device().OutPackets(kBulkOut)) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(joined, data);
}

TEST_F(UrbTest, UnplugInTheMiddleOfATransferEndsItWithDeviceGone) {
  struct Case {
    const char* what;
    void (*pull)(ScriptedUsbDevice&);
  };
  const Case cases[] = {{"cable unplugged", [](ScriptedUsbDevice& d) { d.Port().Unplug(); }},
                        {"device vanished from the bus", [](ScriptedUsbDevice& d) { d.Port().InjectDeviceGone(); }},
                        {"device disconnected", [](ScriptedUsbDevice& d) { d.Port().Disconnect(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (pdo_ == nullptr) SetUp();
    // Half of the data arrives, then the device goes.
    Device().QueueIn(kBulkIn, Pattern(1024, 2), kPacket);
    std::vector<uint8_t> buffer(4096);
    URB urb = In(buffer);
    {
      UrbRequest request(pdo_, &urb);
      c.pull(Device());
      EXPECT_EQ(request.Wait(), STATUS_DEVICE_NOT_CONNECTED);
      EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    }
    ASSERT_TRUE(bench_->Hub().WaitForDeviceGone(pdo_, kDeadline));
    // Whatever the driver sends from now on fails at once.
    std::vector<uint8_t> data(16);
    URB out = Out(data);
    EXPECT_EQ(SubmitUrb(pdo_, &out), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(out.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    TearDown();
    pdo_ = nullptr;
  }
}

TEST_F(UrbTest, ADeviceThatComesBackGetsANewPdo) {
  Device().Port().Disconnect();
  ASSERT_TRUE(bench_->Hub().WaitForDeviceGone(pdo_, kDeadline));
  Device().Connect();
  PDEVICE_OBJECT again = bench_->Hub().WaitForDevice(kDeadline);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, pdo_);
  EXPECT_EQ(UsbDevicePdo::FromDeviceObject(again)->Device().address, 2);
  // The old PDO's requests never reach the new device.
  std::vector<uint8_t> data(16);
  URB out = Out(data);
  EXPECT_EQ(SubmitUrb(pdo_, &out), STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
}  // namespace platform::usbhost
