// Two computer processes booted from their settings files, joined by the local socket their
// [cable] sections name: the host controller's port at one end sees the device end attach.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/base/verifier.h"
#include "platform/hw/cable/cable_device_port.h"
#include "platform/hw/cable/cable_host_port.h"
#include "platform/machine/computer_boot.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"

namespace platform::machine {
namespace {

using cable::UsbSpeed;

// The speed one end of the cable saw, once it saw it.
class SeenSpeed {
 public:
  void Set(UsbSpeed speed) {
    std::lock_guard lock(mutex_);
    speed_ = speed;
    changed_.notify_all();
  }
  std::optional<UsbSpeed> WaitFor(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return speed_.has_value(); });
    return speed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<UsbSpeed> speed_;
};

SeenSpeed hostSaw, deviceSaw;

class HostEvents : public cable::CableHostPort::Events {
  void OnAttach(UsbSpeed speed) override { hostSaw.Set(speed); }
};

class DeviceEvents : public cable::CableDevicePort::Events {
  void OnLinkUp(UsbSpeed speed) override { deviceSaw.Set(speed); }
};

// Minimal models at each end of the cable: a high-speed host port, and a device that connects
// its pull-up as soon as it runs.
class HostPortModel : public DeviceModel {
 public:
  HostPortModel() : port_(TakeCableStream(CableEnd::Host), UsbSpeed::High, events_) {}

 private:
  HostEvents events_;
  cable::CableHostPort port_;
};

class DeviceEndModel : public DeviceModel {
 public:
  DeviceEndModel() : port_(TakeCableStream(CableEnd::Device), UsbSpeed::Super, events_) { port_.Connect(); }

 private:
  DeviceEvents events_;
  cable::CableDevicePort port_;
};

const DeviceModelRegistrar hostRegistrar("test_host_port", [](const std::string&) {
  return std::make_unique<HostPortModel>();
});
const DeviceModelRegistrar deviceRegistrar("test_device_end", [](const std::string&) {
  return std::make_unique<DeviceEndModel>();
});

std::string SpeedText(std::optional<UsbSpeed> speed) {
  return speed ? std::to_string(static_cast<int>(*speed)) : "none";
}

// Shuts the computer down with the verifier recording instead of aborting, and reports the result.
void ShutDownAndReport(Computer& computer, ScenarioContext& context) {
  ScopedVerifierCapture verifier;
  computer.Shutdown();
  std::string result = "clean";
  for (const std::string& failure : verifier.Failures()) result = (result == "clean" ? "" : result + "; ") + failure;
  context.Result("shutdown", result);
}

// Runs until the harness asks it to end (the device side has exited by then).
TD_COMPUTER_SCENARIO(HostPortComputer) {
  Computer computer(LoadComputerSettings(context.SettingsFile()));
  context.Result("attached at", SpeedText(hostSaw.WaitFor(std::chrono::seconds(30))));
  if (!context.WaitForEndRequest(std::chrono::seconds(60))) context.Fail("never asked to end");
  ShutDownAndReport(computer, context);
  return 0;
}

TD_COMPUTER_SCENARIO(DeviceEndComputer) {
  Computer computer(LoadComputerSettings(context.SettingsFile()));
  context.Result("link up at", SpeedText(deviceSaw.WaitFor(std::chrono::seconds(30))));
  ShutDownAndReport(computer, context);
  return 0;
}

class CableJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tdjoin-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string WriteSettings(const std::string& name, const std::string& model, const std::string& cable) {
    std::filesystem::path file = root_ / (name + ".ini");
    std::ofstream(file) << "[computer]\nname = " << name << "\nimage = " << name << "\n[drives]\nC = C\n"
                        << "[devices]\n" << model << " =\n[cable]\n" << cable;
    return file.string();
  }

  std::filesystem::path root_;
};

TEST_F(CableJoinTest, TwoComputersBootedFromSettingsJoinByTheLocalSocketTheyName) {
  std::string host = WriteSettings("TDHOST", "test_host_port", "end = host\nsocket = cable.sock\nmode = listen\n");
  std::string device = WriteSettings("TDCTRL", "test_device_end", "end = device\nsocket = cable.sock\nmode = connect\n");
  auto outcome = RunTwoComputers({"TDHOST", "HostPortComputer", host}, {"TDCTRL", "DeviceEndComputer", device},
                                 std::chrono::seconds(60));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["attached at"], "2");  // high speed: the faster end is capped by the host
  EXPECT_EQ(outcome.second.results["link up at"], "2");
  EXPECT_TRUE(outcome.first.endRequested);
  EXPECT_EQ(outcome.first.results["shutdown"], "clean");
  EXPECT_EQ(outcome.second.results["shutdown"], "clean");
  EXPECT_FALSE(std::filesystem::exists(root_ / "cable.sock"));
}

}  // namespace
}  // namespace platform::machine
