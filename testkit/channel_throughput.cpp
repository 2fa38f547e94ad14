#include "testkit/channel_throughput.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tdbus_ioctl.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/overlapped_io.h"
#include "platform/win32/kernel32/synchronization.h"

namespace tdlink::bench {

using namespace tdlink::system_testing;
using platform::machine::ScenarioContext;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kPiece = 4u << 20;
constexpr const char* kMegabytesEnv = "TDLINK_THROUGHPUT_MIB";
constexpr int kChannel = 0;

const char* SpeedName(std::optional<ULONG> speed) {
  if (!speed) return "unknown";
  return *speed == 2 ? "super" : *speed == 1 ? "high" : "full";
}

// A data channel's handle moving 4 MiB pieces one request at a time (a channel's endpoint on the
// controller side takes one request at a time) through one buffer, as the socket stream does: the
// figure is the channel's, not the allocator's.
class PieceStream {
 public:
  PieceStream(const std::u16string& devicePath, int index) : piece_(kPiece, 0x5A) {
    std::u16string path = devicePath + u"\\DmaSet" + static_cast<char16_t>(u'0' + index);
    file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~PieceStream() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    CloseHandle(overlapped_.hEvent);
  }
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;

  // Moves `total` bytes in requests of at most 4 MiB; false when one fails or does not end within
  // the link's deadline.
  bool Move(size_t total, bool read) {
    for (size_t done = 0; done < total;) {
      DWORD bytes = 0;
      if (!Request(static_cast<DWORD>(std::min(kPiece, total - done)), read, &bytes) || bytes == 0) return false;
      done += bytes;
    }
    return true;
  }

 private:
  bool Request(DWORD length, bool read, DWORD* bytes) {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    ResetEvent(overlapped_.hEvent);
    BOOL ok = read ? ReadFile(file_, piece_.data(), length, nullptr, &overlapped_)
                   : WriteFile(file_, piece_.data(), length, nullptr, &overlapped_);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count() * kTimeScale;
    if (WaitForSingleObject(overlapped_.hEvent, static_cast<DWORD>(deadline)) != WAIT_OBJECT_0) {
      CancelIoEx(file_, &overlapped_);
      GetOverlappedResult(file_, &overlapped_, bytes, TRUE);
      return false;
    }
    return GetOverlappedResult(file_, &overlapped_, bytes, FALSE) != FALSE;
  }

  HANDLE file_;
  OVERLAPPED overlapped_{};
  std::vector<uint8_t> piece_;
};

// Reads `total` bytes in 4 MiB reads; the rate counts from the end of the first piece, so the
// figure leaves out the sender's start.
void Receive(ScenarioContext& context, PieceStream& channel, size_t total, const std::string& name) {
  if (!channel.Move(kPiece, true)) {
    context.Fail(name + ": the first read failed");
    return;
  }
  auto start = Clock::now();
  if (!channel.Move(total - kPiece, true)) {
    context.Fail(name + ": a read failed");
    return;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  context.Result(name, std::to_string((total - kPiece) / seconds / (1 << 20)));
}

// The channels the side opens once its link interface is there.
std::string OpenChannels(const std::u16string& devicePath) {
  std::string names;
  for (int i = 0; i < 4; ++i) {
    Channel channel(devicePath, i);
    if (channel.IsOpen()) names += (names.empty() ? "DmaSet" : ", DmaSet") + std::to_string(i);
  }
  return names;
}

void WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n != 0) {
    ssize_t k = ::write(fd, p, n);
    if (k <= 0) std::exit(1);
    p += k;
    n -= static_cast<size_t>(k);
  }
}

}  // namespace

size_t ChannelBytes() {
  const char* text = std::getenv(kMegabytesEnv);
  size_t megabytes = text != nullptr ? std::strtoul(text, nullptr, 10) : 64;
  return (megabytes < 8 ? 8 : megabytes) << 20;
}

void SetChannelMegabytes(const char* megabytes) { ::setenv(kMegabytesEnv, megabytes, 1); }

void MeasureChannelBothWays(ScenarioContext& context, LinkedComputer& link) {
  if (link.host) context.Result("speed", SpeedName(QueryDeviceValue(link.devicePath, IOCTL_TDBUS_GET_USB_SPEED)));
  context.Result("channels", OpenChannels(link.devicePath));
  PieceStream channel(link.devicePath, kChannel);
  std::string toHere = link.host ? "controller to host" : "host to controller";
  if (link.host && !channel.Move(ChannelBytes(), false)) context.Fail("a write to the controller computer failed");
  Receive(context, channel, ChannelBytes(), toHere);
  if (!link.host && !channel.Move(ChannelBytes(), false)) context.Fail("a write to the host computer failed");
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

double SocketStream(size_t total) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  std::vector<uint8_t> piece(kPiece, 0x5A);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    for (size_t sent = 0; sent < total; sent += kPiece) WriteAll(fds[1], piece.data(), piece.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  Clock::time_point start;
  size_t received = 0;
  while (received < total) {
    ssize_t k = ::read(fds[0], piece.data(), piece.size());
    if (k <= 0) break;
    if (received < kPiece && received + static_cast<size_t>(k) >= kPiece) start = Clock::now();
    received += static_cast<size_t>(k);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return received < total ? 0 : (total - kPiece) / seconds / (1 << 20);
}

void PrintLinkUp(Results& host, Results& controller) {
  std::printf("link up at %s speed\n", host["speed"].c_str());
  std::printf("  host computer's channels:       %s\n", host["channels"].c_str());
  std::printf("  controller computer's channels: %s\n", controller["channels"].c_str());
}

void PrintChannelFigures(Results& host, Results& controller, size_t total, double socket) {
  double toController = std::atof(controller["host to controller"].c_str());
  double toHost = std::atof(host["controller to host"].c_str());
  std::printf("DmaSet0, %zu MiB each way in 4 MiB writes and reads:\n", total >> 20);
  std::printf("  host to controller  %8.1f MiB/s\n", toController);
  std::printf("  controller to host  %8.1f MiB/s\n", toHost);
  std::printf("local socket stream   %8.1f MiB/s (two processes, same bytes)\n", socket);
  if (socket > 0)
    std::printf("ratio to the socket   %8.4f host to controller, %.4f controller to host\n", toController / socket,
                toHost / socket);
}

}  // namespace tdlink::bench
