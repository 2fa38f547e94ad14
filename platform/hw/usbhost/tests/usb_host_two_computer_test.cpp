// A cable between two computer processes: the USB-host computer's root hub enumerates the device
// the other computer presents and moves data both ways through URBs.
#include <gtest/gtest.h>

#include "platform/hw/usbhost/usb_root_hub.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/scripted_usb_device.h"
#include "testkit/urb_client.h"

namespace platform::usbhost {
namespace {

constexpr UCHAR kOut = 0x02, kIn = 0x81;
constexpr USHORT kPacket = 1024;
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kChunks = 48;

std::vector<uint8_t> Chunk(size_t index) {
  std::vector<uint8_t> bytes(kChunk);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(index * 31 + i * 7 + (i >> 9));
  return bytes;
}

// The device computer: a SuperSpeed device that sends every OUT packet back on its IN endpoint.
TD_COMPUTER_SCENARIO(UsbEchoDeviceComputer) {
  testing::ScriptedUsbDevice device(context.CableFd(), cable::UsbSpeed::Super,
                                    testing::VendorDevice(cable::UsbSpeed::Super, {{kIn, kPacket}, {kOut, kPacket}}));
  device.Echo(kOut, kIn, kPacket);
  device.Connect();
  if (!device.WaitForUnplug(std::chrono::seconds(60))) context.Fail("the host never unplugged the cable");
  return 0;
}

// The host computer: enumerates, configures, writes each chunk and reads it back.
TD_COMPUTER_SCENARIO(UsbHostComputer) {
  UsbRootHub hub(context.CableFd());
  PDEVICE_OBJECT pdo = hub.WaitForDevice(std::chrono::seconds(20));
  if (pdo == nullptr) {
    context.Fail("no device was enumerated");
    return 1;
  }
  context.Result("speed", std::to_string(static_cast<int>(UsbDevicePdo::FromDeviceObject(pdo)->Device().speed)));
  std::map<UCHAR, USBD_PIPE_HANDLE> pipes;
  if (!NT_SUCCESS(testing::SelectFirstConfiguration(pdo, &pipes))) {
    context.Fail("the configuration could not be selected");
    return 1;
  }
  size_t echoed = 0;
  for (size_t i = 0; i < kChunks; ++i) {
    std::vector<uint8_t> out = Chunk(i), in(kChunk);
    URB read = testing::BulkUrb(pipes[kIn], in.data(), kChunk, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    testing::UrbRequest reading(pdo, &read);
    URB write = testing::BulkUrb(pipes[kOut], out.data(), kChunk, USBD_SHORT_TRANSFER_OK);
    if (testing::SubmitUrb(pdo, &write) != STATUS_SUCCESS || reading.Wait() != STATUS_SUCCESS) {
      context.Fail("transfer " + std::to_string(i) + " failed");
      return 1;
    }
    if (in != out) context.Fail("chunk " + std::to_string(i) + " came back changed");
    echoed += read.UrbBulkOrInterruptTransfer.TransferBufferLength;
  }
  context.Result("echoed", std::to_string(echoed));
  return 0;
}

TEST(UsbHostTwoComputers, ACableBetweenTwoProcessesMovesDataBothWays) {
  auto outcome = machine::RunTwoComputers({"HOST", "UsbHostComputer"}, {"CTRL", "UsbEchoDeviceComputer"},
                                          std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["speed"], "3");
  EXPECT_EQ(outcome.first.results["echoed"], std::to_string(kChunk * kChunks));
}

}  // namespace
}  // namespace platform::usbhost
