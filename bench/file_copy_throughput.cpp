// One large file copied to the peer and back over a file-transfer link: between the two computers
// joined by the cable (the link on DmaSet2), against the raw throughput of the same cable's data
// channel DmaSet0 measured in the same run; and between two computer processes over TCP on
// loopback, against the same file streamed from one process through a local socket into a file
// of the other (cat file | socket). Prints every figure and the ratios; the rate at which a new
// file of the same size is written from memory, in /tmp and (through the file API, as a copy's
// receiver writes) on the host computer's drive C:, since every copy ends in such a write on the
// receiving side, which the raw channel never does; the cable copy's ratio to the lower of the
// channel and that write; and the CPU seconds per GiB copied (both computers' processes).
//
// Usage: file_copy_throughput <host computer settings> <controller computer settings> [MiB, default 1024]
//
// Where a copy's time goes, per 4 MiB chunk of a 256 MiB copy to the peer with the drives in memory:
// a timeline of both computers' library threads (each transfer's issue and end, each packet
// queued and dispatched, each file read and write), ms, at load 19-20 on the shared 8-core machine
// (6 cores for the benchmark; the raw channel 754-1100 MiB/s in the same run), with the receiver's
// file writes and, in an experiment, without them:
//
// | step | median | mean | median, no writes | mean, no writes |
// |---|---|---|---|---|
// | sender: the first unit (1 KiB), until the peer's driver took it | 0.56 | 1.12 | 0.45 | 0.97 |
// | sender: the rest's whole units (4 MiB less 1 KiB) | 7.56 | 18.96 | 4.60 | 7.79 |
// | sender: the last unit | 0.24 | 0.60 | 0.25 | 0.34 |
// | sender: a chunk's end to the next one's first unit (its read-ahead wait in it) | 0.02 | 1.55 | 0.04 | 0.96 |
// | a chunk, start to start | 8.27 | 22.34 | 6.18 | 10.17 |
// | receiver: a unit read, issue to end | 0.37 | | | |
// | receiver: the chunk's WriteFile, on the link's dispatcher thread | 1.9 | 11.9 | | |
// | receiver: packet buffers made during the leg (each 4 MiB, never freed) | 9 | | 1 | |
//
// The medians are close to the channel: three requests a chunk on each side (the order the wire
// keeps), each request's round trip 0.2-0.6 ms beside the rest's 4.6 ms. The means are not: the
// time goes in a few chunks of 37-145 ms, and each of them is the first transfer into a receive
// buffer the packet scheduler has just allocated (its queue grows when a WriteFile stalls, up to
// 8 packets waiting, 10 buffers with the one dispatched and the one being read), or the first
// read into the copy source's read-ahead buffer (87 ms for the first chunk). The 9 such chunks of
// the run took 753 ms of the leg's 1407. Neither side's process works meanwhile: the first touch
// of fresh memory on this virtual machine costs 40-140 us a 4 KiB page fault, so 36-98 ms for a
// fresh 4 MiB (a plain C program's memset of a new mapping), reused memory nothing. Populating
// does not take it all off: MAP_POPULATE or MADV_POPULATE_WRITE map a fresh 4 MiB in 1-2 ms, and
// its first touch after still takes 10-22 ms (the virtual machine's own mapping, behind the
// guest's); private memory in transparent huge pages (madvise) is touched in under a millisecond,
// while the programs' shared heap, a memory file, cannot have them here (shmem huge pages are off
// on this machine). A buffer
// is fresh once per link and direction (the scheduler keeps its buffers) and once per copied file
// of several chunks (the source's two read-ahead buffers); the file system's own stalls (the
// WriteFile's mean of 11.9 ms against a median of 1.9: 8 of 64 writes took 29-111 ms while the
// host kernel allocated new page-cache pages) are the other part, and what makes the queue grow.
// On a Windows computer a fresh 4 MiB costs about a millisecond, so what bounds the copy here is
// the stand-in's memory, not a wait of the library: once the buffers exist the channel under the
// copy is within the framing's three requests of the raw channel. Huge pages or populating large
// allocations as they are made would take part of this loss off; that is the platform's
// allocator's to do (in the computers' processes the C library's, in programs the shared heap),
// not the library's.
//
// The receiver's writes do overlap its reads of the next chunk: marks around the receiver's
// WriteFile and its channel reads (a 128 MiB copy each way with the drives in memory, load about
// 20) found 19 of 23 and 30 of 31 of the receiver's 4 MiB rest reads running beside a write, and
// its 1 KiB unit reads no slower while a write ran (medians 0.27-0.38 ms against 0.46-5.8 without). Only the
// rest's 4 MiB read was slower beside a write (median 6.2-6.9 ms against 4.0 in the few without),
// as one copy into the host's page cache shares the cores and the memory with the channel's
// copies; nothing serialises them: the file API's WriteFile takes no lock of the stand-in, and the
// copy-to session answers only the last chunk, so the sender never waits for a write. What a write
// adds is its share of the machine. The copy's distance from the channel is the fresh memory above:
// in the runs below it reached 0.19-0.29 of the channel in all but one, where it moved 829 and
// 644 MiB/s (0.78 and 0.41 of the channel) with nothing else changed, which points at the
// buffers' first touch again (not traced in that run).
//
// Three runs of 256 MiB each with the computers' folders in memory (/dev/shm), alternating with the
// tree before (13a7c74) in the same minutes (GCC, load 7-13; the tree after differs only in the
// idle composer): the copy over the cable 246-292 MiB/s to the peer and 230-302 back before,
// 252-829 and 225-644 after; the channel under it 1047-1325 and 962-1213 host to controller; a new
// file on drive C: 596-2060 and 897-2582 MiB/s; so 0.16-0.41 of the lower of channel and new-file
// write before and 0.19-0.78 after; CPU 3.3-4.9 s/GiB copied before, 2.4-5.0 after; the raw cable
// 1680-3229 MiB/s OUT and 1974-3401 IN.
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
#include "platform/win32/kernel32/file_api.h"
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

// A copy's receiving side writes each chunk with WriteFile into a new file on its drive C:. The
// host computer writes a file of the same size the same way, from memory, just before the copies,
// so that a copy bound by the file system (on this machine the drives of both computers share
// one) shows against the write alone. The file stays until the copies are through: removed at
// once, its memory, fresh for the next writer, would speed up the copies. (A write after the copies
// would be no yardstick: the round trip has removed its files by then, and their memory makes
// the write several times faster than the copies' writes were.)
const WCHAR* const kWrittenFile = u"C:\\copy-bench-new-file.bin";

bool WriteNewFileThroughFileApi(const WCHAR* path, size_t total) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::vector<BYTE> piece(kPiece, 0x5A);
  bool whole = true;
  for (size_t written = 0; whole && written < total; written += kPiece) {
    DWORD done = 0;
    whole = WriteFile(file, piece.data(), kPiece, &done, nullptr) && done == kPiece;
  }
  return CloseHandle(file) && whole;
}

// MiB/s as text, "0" when the write failed.
std::string NewFileRate(const WCHAR* path, size_t total) {
  const auto start = Clock::now();
  const bool written = WriteNewFileThroughFileApi(path, total);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return std::to_string(written ? total / seconds / (1 << 20) : 0);
}

// The host records "new file".
void CableSide(ScenarioContext& context, tdlink::system_testing::LinkedComputer& computer) {
  tdlink::bench::MeasureChannelBothWays(context, computer);
  if (computer.host) context.Result("new file", NewFileRate(kWrittenFile, tdlink::bench::ChannelBytes()));
  tdft_test::RunCableCopySide(context, computer, OneFile(), kPerRequest);
  if (computer.host) DeleteFileW(kWrittenFile);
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

// The cable copy against what bounds it: the raw channel, or the file system where its new-file
// write is slower.
void PrintCableCopyBound(Results& host, Results& controller) {
  const double fileSystem = Figure(host, "new file");
  std::printf("a new file written from memory on the host computer's drive C: through its file API, as a copy's\n"
              "receiver writes (before the copies) %8.1f MiB/s\n", fileSystem);
  if (fileSystem <= 0) return;
  const double toPeer = tdft_test::CopyMegabytesPerSecond(host, "to peer seconds");
  const double back = tdft_test::CopyMegabytesPerSecond(host, "back seconds");
  const struct {
    const char* name;
    double copy, channel;
  } legs[] = {{"to the peer", toPeer, Figure(controller, "host to controller")},
              {"back", back, Figure(host, "controller to host")}};
  for (const auto& leg : legs) {
    const bool channelBounds = leg.channel > 0 && leg.channel < fileSystem;
    const double bound = channelBounds ? leg.channel : fileSystem;
    std::printf("  %-12s ratio to the lower of the channel and the new-file write: %.3f (bound by the %s)\n", leg.name,
                leg.copy / bound, channelBounds ? "channel" : "file system");
  }
  const double gigabytes = 2.0 * tdlink::bench::ChannelBytes() / (1u << 30);
  std::printf("CPU seconds per GiB copied (both computers' processes, both legs): %.2f\n",
              (Figure(host, "cpu seconds copying") + Figure(controller, "cpu seconds copying")) / gigabytes);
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
  platform::machine::TwoComputerOutcome cable;
  const tdlink::bench::CableYardstick rawCable = tdlink::bench::MeasureCableInTurns(total, [&] {
    cable = platform::machine::RunTwoComputers({"TDHOST", "CopyBenchCableHost", argv[1]},
                                               {"TDCTRL", "CopyBenchCableController", argv[2]}, std::chrono::minutes(30));
  });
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
  tdlink::bench::PrintChannelFigures(host, controller, total, tdlink::bench::SocketStream(total), rawCable);
  std::printf("a new file written from memory in 4 MiB writes in /tmp (before the copies) %8.1f MiB/s\n", newFile);
  std::printf("file through a local socket (cat file | socket into a file) %8.1f MiB/s\n", socket);
  PrintCopy("the cable (DmaSet2)", host, Figure(controller, "host to controller"), Figure(host, "controller to host"),
            "the raw channel");
  PrintCableCopyBound(host, controller);
  PrintCopy("TCP on loopback", tcp.first.results, socket, socket, "the file through a local socket");
  return 0;
}
