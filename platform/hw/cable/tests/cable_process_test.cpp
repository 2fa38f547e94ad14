// The cable between two processes over a local socket, and over TCP on the loopback interface.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/hw/cable/cable_socket.h"
#include "platform/hw/cable/tests/cable_test_support.h"

namespace platform::cable {
namespace {

using namespace platform::cable::testing;

constexpr uint8_t kOutEp = 0x02;
constexpr uint8_t kInEp = 0x81;
constexpr uint16_t kMaxPacket = 1024;
constexpr uint32_t kCredit = 256;

// A device that sends every OUT packet straight back on its IN endpoint, packet for packet, and
// grants credit again for what it has taken.
class EchoDevice : public CableDevicePort::Events {
 public:
  explicit EchoDevice(int fd) : port_(fd, UsbSpeed::Super, *this) {}
  void Run() {
    port_.Connect();
    std::unique_lock lock(mutex_);
    gone_.wait(lock, [&] { return disconnected_; });
  }
  void OnBusReset(UsbSpeed) override { port_.GrantOut(kOutEp, kCredit); }
  void OnOutData(uint8_t ep) override {
    uint32_t taken = 0;
    while (auto p = port_.PopOut(ep)) {
      port_.QueueIn(kInEp, std::vector<uint8_t>(p->Bytes().begin(), p->Bytes().end()), kMaxPacket,
                    false, nullptr);
      ++taken;
    }
    port_.GrantOut(ep, taken);
  }
  void OnDisconnect() override {
    std::lock_guard lock(mutex_);
    disconnected_ = true;
    gone_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable gone_;
  bool disconnected_ = false;
  CableDevicePort port_;
};

// Sends `count` transfers of `piece` bytes out and reads them back, checking every byte.
void EchoRoundTrip(CableHostPort& host, HostLog& log, size_t count, size_t piece) {
  ASSERT_TRUE(log.WaitFor("attach 3"));
  ASSERT_TRUE(host.ResetPort());
  std::vector<uint8_t> data = Pattern(count * piece, 11);
  std::vector<HostTransfer> outs(count), ins(count);
  for (size_t i = 0; i < outs.size(); ++i) {
    // Each read ends with the short last packet of its write.
    host.SubmitIn(kInEp, static_cast<uint32_t>(piece), kMaxPacket, ins[i].Callback());
    host.SubmitOut(kOutEp, std::vector<uint8_t>(data.begin() + i * piece,
                                                data.begin() + (i + 1) * piece),
                   kMaxPacket, outs[i].Callback());
  }
  std::vector<uint8_t> back;
  for (size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(outs[i].Get().status, CableStatus::Success);
    CableHostPort::Result r = ins[i].Get();
    EXPECT_EQ(r.status, CableStatus::Success);
    back.insert(back.end(), r.data.begin(), r.data.end());
  }
  EXPECT_TRUE(back == data) << "the echoed bytes differ";
}

TEST(CableProcess, LocalSocketBetweenTwoProcessesMovesDataBothWays) {
  std::string path = ::testing::TempDir() + "cable-" + std::to_string(::getpid()) + ".sock";
  ::unlink(path.c_str());
  int listener = ListenUnixCable(path);
  ASSERT_GE(listener, 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(listener);
    int fd = ConnectUnixCable(path);
    if (fd < 0) ::_exit(2);
    {
      EchoDevice device(fd);
      device.Run();
    }
    ::_exit(0);
  }
  int fd = AcceptCable(listener, 20000);
  ::close(listener);
  ::unlink(path.c_str());
  ASSERT_GE(fd, 0);
  {
    HostLog log;
    CableHostPort host(fd, UsbSpeed::Super, log);
    EchoRoundTrip(host, log, 32, 256 * 1024 + 100);
    host.Unplug();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CableProcess, TcpLoopbackCarriesTheCable) {
  int listener = ListenTcpCable("127.0.0.1", 0);
  ASSERT_GE(listener, 0);
  int hostFd = ConnectTcpCable("127.0.0.1", BoundTcpPort(listener));
  ASSERT_GE(hostFd, 0);
  int deviceFd = AcceptCable(listener, 20000);
  ::close(listener);
  ASSERT_GE(deviceFd, 0);
  HostLog log;
  CableHostPort host(hostFd, UsbSpeed::Super, log);
  EchoDevice device(deviceFd);
  std::thread run([&] { device.Run(); });
  EchoRoundTrip(host, log, 16, 64 * 1024 + 1);
  host.Unplug();
  run.join();
}

}  // namespace
}  // namespace platform::cable
