// One large file copied to the peer and back over a file-transfer link: between the two computers
// joined by the cable (the link on DmaSet2), against the raw throughput of the same cable's data
// channel DmaSet0 measured in the same run; and between two computer processes over TCP on
// loopback, against the same file streamed from one process through a local socket into a file
// of the other (cat file | socket). Prints every figure and the ratios, and, measured first, the
// rate at which a new file of the same size is written from memory: every copy ends in such a
// write on the receiving side, which the raw channel never does.
//
// Usage: file_copy_throughput <host computer settings> <controller computer settings> [MiB, default 1024]
//
// Where a copy's time goes, per 4 MiB chunk of a 256 MiB copy (mean ms, timers around each step,
// a shared 8-core machine at load 22-30; the drives on the disk, and in memory for the last column):
//
// | step | to the peer | back | to the peer, drives in memory |
// |---|---|---|---|
// | sender: the chunk's read, each before its send (the first chunk aside) | 0.48 | 0.88 | 1.26 |
// | sender: the wait for it, read ahead while the one before was sent | 0.24 | 0.15 | 0.12 |
// | sender: the send (first unit, the rest, until the peer's driver took it) | 48 | 54 | 20 |
// | receiver: the transport's read of the packet after its first unit | 25 | 32 | 18 |
// | receiver: packets waiting (of 8) when the dispatcher takes one | 3.0 | 3.4 | 0.6 |
// | receiver: the chunk's write, on the link's dispatcher thread | 49 | 49 | 11 |
// | receiver: the dispatcher idle between two chunks | 2.1 | 12.5 | 7 |
//
// The receiver's writes overlap the channel already: the link's transport reads up to 8 packets
// ahead of the dispatcher (tdft_packet_scheduler.h), so on a busy disk the writes run back to back
// and the copy goes at the file system's speed, and with the drives in memory the channel bounds
// it; a writer thread of its own would only add a copy of every chunk. The sender's read was the
// one step in series with the channel, and is read ahead now.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "testkit/channel_throughput.h"
#include "testkit/copy_round_trip.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::bench::Results;
using Clock = std::chrono::steady_clock;

constexpr size_t kPiece = 4u << 20;
// A copy of the whole file is one request.
constexpr std::chrono::seconds kPerRequest(900);

tdft_test::TreeLayout OneFile() {
  return tdft_test::TreeLayout{{}, {{u"large.bin", tdlink::bench::ChannelBytes(), FILE_ATTRIBUTE_NORMAL}}};
}

void CableSide(ScenarioContext& context, tdlink::system_testing::LinkedComputer& computer) {
  tdlink::bench::MeasureChannelBothWays(context, computer);
  tdft_test::RunCableCopySide(context, computer, OneFile(), kPerRequest);
}

TD_COMPUTER_SCENARIO(CopyBenchCableHost) { return tdlink::system_testing::RunLinkSide(context, true, CableSide); }
TD_COMPUTER_SCENARIO(CopyBenchCableController) {
  return tdlink::system_testing::RunLinkSide(context, false, CableSide);
}
TD_COMPUTER_SCENARIO(CopyBenchTcpListener) {
  return tdft_test::RunTcpCopySide(context, 1, OneFile(), {true, false}, kPerRequest);
}
TD_COMPUTER_SCENARIO(CopyBenchTcpClient) {
  return tdft_test::RunTcpCopySide(context, 0, OneFile(), {false, true}, kPerRequest);
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n != 0) {
    ssize_t k = ::write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Copies what `from` gives into `to` in 4 MiB reads; the bytes moved.
size_t Pump(int from, int to) {
  std::vector<char> piece(kPiece);
  size_t moved = 0;
  for (ssize_t k; (k = ::read(from, piece.data(), piece.size())) > 0; moved += static_cast<size_t>(k))
    if (!WriteAll(to, piece.data(), static_cast<size_t>(k))) break;
  return moved;
}

// A fresh folder under /tmp, removed with what it holds when this goes.
class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/tdlink-copy-bench-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a new file of `total` bytes from memory in 4 MiB writes.
bool WriteNewFile(const std::filesystem::path& path, size_t total) {
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return false;
  std::vector<char> piece(kPiece, 0x5A);
  bool whole = true;
  for (size_t written = 0; whole && written < total; written += kPiece) whole = WriteAll(file, piece.data(), kPiece);
  return ::close(file) == 0 && whole;
}

double MegabytesPerSecond(size_t bytes, Clock::time_point start) {
  return bytes / std::chrono::duration<double>(Clock::now() - start).count() / (1 << 20);
}

// MiB/s of a new file of `total` bytes written in `folder`; 0 when it failed. The file stays until
// the folder goes: removed at once, its memory, fresh for the next writer, would speed up the
// measurements after it.
double NewFileWritten(const TempFolder& folder, size_t total) {
  const auto start = Clock::now();
  return folder.Made() && WriteNewFile(folder / "written", total) ? MegabytesPerSecond(total, start) : 0;
}

// MiB/s of a file of `total` bytes read by a child process and streamed through a local socket
// into a new file of this process, from the start to the last byte written; 0 when it failed.
double FileThroughSocket(size_t total) {
  TempFolder folder;
  const std::filesystem::path source = folder / "source", target = folder / "target";
  int fds[2];
  double rate = 0;
  if (folder.Made() && WriteNewFile(source, total) && ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    const auto start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      int in = ::open(source.c_str(), O_RDONLY);
      ::_exit(in >= 0 && Pump(in, fds[1]) == total ? 0 : 1);
    }
    ::close(fds[1]);
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const size_t received = out >= 0 ? Pump(fds[0], out) : 0;
    if (out >= 0) ::close(out);
    const double streamed = MegabytesPerSecond(total, start);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (received == total && WIFEXITED(status) && WEXITSTATUS(status) == 0) rate = streamed;
  }
  return rate;
}

double Figure(Results& results, const char* key) { return std::atof(results[key].c_str()); }

void PrintCopy(const char* over, Results& copier, double toPeerBase, double backBase, const char* base) {
  const double toPeer = tdft_test::CopyMegabytesPerSecond(copier, "to peer seconds");
  const double back = tdft_test::CopyMegabytesPerSecond(copier, "back seconds");
  std::printf("file copy over %s: to the peer %8.1f MiB/s, back %8.1f MiB/s\n", over, toPeer, back);
  if (toPeerBase > 0 && backBase > 0)
    std::printf("  ratio to %s: %.3f to the peer, %.3f back\n", base, toPeer / toPeerBase, back / backBase);
}

bool Verified(platform::machine::TwoComputerOutcome& outcome) {
  return outcome.first.results["round trip"] == "same" && outcome.second.results["arrived"] == "same";
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: file_copy_throughput <host settings> <controller settings> [MiB]\n");
    return 2;
  }
  tdlink::bench::SetChannelMegabytes(argc == 4 ? argv[3] : "1024");
  const size_t total = tdlink::bench::ChannelBytes();
  std::printf("a %zu MiB file to the peer and back; the cable's DmaSet0 and a local socket the same size\n",
              total >> 20);
  std::fflush(stdout);
  const TempFolder written;
  const double newFile = NewFileWritten(written, total);
  auto cable = platform::machine::RunTwoComputers({"TDHOST", "CopyBenchCableHost", argv[1]},
                                                  {"TDCTRL", "CopyBenchCableController", argv[2]},
                                                  std::chrono::minutes(30));
  if (!cable.Passed() || !Verified(cable)) {
    std::fprintf(stderr, "over the cable:\n%s", cable.Describe().c_str());
    return 1;
  }
  auto tcp = platform::machine::RunTwoComputers({"TDHOST", "CopyBenchTcpListener"}, {"TDCTRL", "CopyBenchTcpClient"},
                                                std::chrono::minutes(30));
  if (!tcp.Passed() || !Verified(tcp)) {
    std::fprintf(stderr, "over TCP:\n%s", tcp.Describe().c_str());
    return 1;
  }
  const double socket = FileThroughSocket(total);
  Results& host = cable.first.results;
  Results& controller = cable.second.results;
  tdlink::bench::PrintChannelFigures(host, controller, total, tdlink::bench::SocketStream(total),
                                    tdlink::bench::MeasureCable(total));
  std::printf("a new file written from memory in 4 MiB writes (before the copies) %8.1f MiB/s\n", newFile);
  std::printf("file through a local socket (cat file | socket into a file) %8.1f MiB/s\n", socket);
  PrintCopy("the cable (DmaSet2)", host, Figure(controller, "host to controller"), Figure(host, "controller to host"),
            "the raw channel");
  PrintCopy("TCP on loopback", tcp.first.results, socket, socket, "the file through a local socket");
  return 0;
}
