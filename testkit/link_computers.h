// The two computers of a link for system tests, benchmarks and the main job: their settings in a fresh folder (each with its
// device model at its end of a local-socket cable), the boot of a scenario's computer with the
// build's deliverables installed, and what user mode on either side does with the link device:
// it watches the interface arrive and leave, opens the data channels behind it and moves bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/windows_types.h"
#include "platform/machine/computer_boot.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/device_interface_access.h"
#include "testkit/test_pattern.h"

namespace tdlink::system_testing {

constexpr auto kDeadline = std::chrono::seconds(30);
// The link's second-long waits pass in 50 ms.
constexpr double kTimeScale = 20;

struct LinkSide {
  std::string devices;   // the [devices] lines
  std::string cableEnd;  // "host" or "device"
  std::string mode;      // "listen" or "connect"
  std::string socket = "cable.sock";
  double timeScale = kTimeScale;
  std::string processor = "";  // "x86" or "x64"; the build's own when empty
};

class ComputersFolder {
 public:
  // With `bytesInMemory`, what the computers will write at most, the folder is made in memory
  // (/dev/shm) when that has room for twice as much, so that large files never wait for the disk:
  // a shared disk's writeback holds each write once the page cache is full of others' files.
  // Otherwise, and by default, the folder is on the disk (/tmp).
  explicit ComputersFolder(std::uint64_t bytesInMemory = 0);
  ~ComputersFolder();
  ComputersFolder(const ComputersFolder&) = delete;
  ComputersFolder& operator=(const ComputersFolder&) = delete;

  // Writes <name>.ini and answers its path.
  std::string Write(const std::string& name, const LinkSide& side) const;
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The USB-host computer (its port's fastest speed) and the controller computer (the bridge's).
LinkSide HostSide(const std::string& speed = "super");
LinkSide ControllerSide(const std::string& speed = "super");

// Runs `hostScenario` on the USB-host computer and `controllerScenario` on the controller computer,
// each with its usual settings in a fresh folder (the computers' clock at `timeScale`), until both
// end or `limit` passes.
platform::machine::TwoComputerOutcome RunHostAndController(const char* hostScenario, const char* controllerScenario,
                                                           std::chrono::seconds limit = std::chrono::seconds(240),
                                                           double timeScale = kTimeScale);

// Boots the scenario's computer with the build's deliverables installed into its image.
std::unique_ptr<platform::machine::Computer> BootInstalled(platform::machine::ScenarioContext& context);
// Shuts down with the verifier recording; the result "shutdown" is "clean" or what it found.
void ShutDownAndReport(platform::machine::Computer& computer, platform::machine::ScenarioContext& context);

// Arrivals and removals of one device interface class, in order.
class InterfaceWatch {
 public:
  explicit InterfaceWatch(const GUID& interfaceClass);

  struct Event {
    bool arrival;
    std::u16string name;  // the interface's user-mode device path "\\?\..."
  };
  // The next event; nothing when none comes within kDeadline.
  std::optional<Event> Next();
  // The next event's kind: "arrival", "removal", or "nothing" when none comes within kDeadline.
  std::string NextKind();

 private:
  tdlink::testing::InterfaceEventQueue queue_;
};

// A side's computer booted with the deliverables installed, once its link interface has arrived
// (GUID_DEVINTERFACE_TDBUS on the host, GUID_DEVINTERFACE_TDBUSPCI on the controller computer).
struct LinkedComputer {
  LinkedComputer(platform::machine::ScenarioContext& context, bool host);
  bool Up() const { return !devicePath.empty(); }

  bool host;
  InterfaceWatch watch;
  std::unique_ptr<platform::machine::Computer> computer;
  std::u16string devicePath;  // the link interface's, empty when it did not arrive
};

// What one side's user mode does once the link is up.
using LinkWork = void (*)(platform::machine::ScenarioContext& context, LinkedComputer& link);

// A scenario's body on one side: boots, waits for the link, runs `work`, shuts down. The host
// computer first serves until asked to end when `hostServes` (the controller computer then ends
// first, once its own work is through, so nothing the host still moves is cut off).
int RunLinkSide(platform::machine::ScenarioContext& context, bool host, LinkWork work, bool hostServes = true);

// One byte on DmaSet3 from the host computer (`fromHost`) or the controller computer to the other
// side, which so learns that the writer is through with what it did before. False when it does
// not pass.
bool PassOneByte(LinkedComputer& link, bool fromHost);

// Ends a side's work together with the other side's: a write completes once the bridge holds its
// bytes, not once the host has read them, so the controller computer must not go before the host
// has read everything. The host passes one byte once its own work is through.
bool FinishTogether(LinkedComputer& link);

// One request on an overlapped channel handle.
class Transfer {
 public:
  Transfer(HANDLE file, std::vector<uint8_t> buffer, bool read);
  ~Transfer();  // waits for the request to end
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Waits up to kDeadline; false when it is still running then.
  bool Wait();
  bool Succeeded() const { return succeeded_; }
  DWORD Error() const { return error_; }
  DWORD Bytes() const { return bytes_; }
  const std::vector<uint8_t>& Buffer() const { return buffer_; }

 private:
  HANDLE file_;
  OVERLAPPED overlapped_{};
  std::vector<uint8_t> buffer_;
  bool done_ = false, succeeded_ = false;
  DWORD error_ = 0, bytes_ = 0;
};

// A data channel ("\DmaSet0" to "\DmaSet3") behind the interface at `devicePath`.
class Channel {
 public:
  Channel(const std::u16string& devicePath, int index);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  DWORD OpenError() const { return openError_; }
  std::unique_ptr<Transfer> StartRead(size_t length);
  std::unique_ptr<Transfer> StartWrite(std::vector<uint8_t> data);
  // Reads until `length` bytes have arrived (a read may end with fewer); the bytes, or nothing
  // when a read fails or does not end in time.
  std::optional<std::vector<uint8_t>> ReadAll(size_t length, size_t perRead);

 private:
  HANDLE file_;
  DWORD openError_ = 0;
};

// A u32 I/O control on the device behind the interface at `devicePath`; nothing when it fails.
std::optional<ULONG> QueryDeviceValue(const std::u16string& devicePath, DWORD code);

// A cable that can be cut: each computer connects to its own local socket of the test, and the
// bytes pass between the two until `cutAfter` bytes have gone from the host's socket to the
// device's; then both are closed at once, as a cable pulled out in the middle of a transfer.
class CuttableCable {
 public:
  CuttableCable(const std::filesystem::path& hostSocket, const std::filesystem::path& deviceSocket, size_t cutAfter);
  ~CuttableCable();
  CuttableCable(const CuttableCable&) = delete;
  CuttableCable& operator=(const CuttableCable&) = delete;

  bool Cut() const { return cut_; }

 private:
  void Pass();

  int hostListener_, deviceListener_;
  int stop_[2];
  size_t cutAfter_;
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// Bytes that differ per channel and direction, so that a mix-up shows.
using tdlink::testing::Pattern;

}  // namespace tdlink::system_testing
