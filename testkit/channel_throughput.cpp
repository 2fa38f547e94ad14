#include "testkit/channel_throughput.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tdbus_ioctl.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/overlapped_io.h"
#include "platform/base/debug_log.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/computer_programs.h"
#include "testkit/piece_stream.h"
#include "testkit/process_cpu_time.h"
#include "testkit/yardstick_turns.h"
#include "build_tree_path.h"

namespace tdlink::bench {

using namespace tdlink::system_testing;
using platform::machine::ScenarioContext;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMegabytesEnv = "TDLINK_THROUGHPUT_MIB";
constexpr int kChannel = 0;

const char* SpeedName(std::optional<ULONG> speed) {
  if (!speed) return "unknown";
  return *speed == 2 ? "super" : *speed == 1 ? "high" : "full";
}

// The rounds of each measurement: the in-process and the program figure alternate, and each is
// the median of its rounds, so that a moment of load on the machine, or a lucky one, weighs on
// neither alone.
constexpr int kRounds = 5;

// A measurement's rounds: their median, and all of them as text.
struct RoundFigures {
  std::vector<double> figures;
  void Add(double figure) { figures.push_back(figure); }
  double Median() const {
    if (figures.empty()) return 0;
    std::vector<double> sorted = figures;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  std::string All() const {
    std::string all;
    for (double figure : figures) all += (all.empty() ? "" : " ") + std::to_string(static_cast<int>(figure + 0.5));
    return all;
  }
};

// One round's figure: the rate of what this side received, and the CPU seconds this computer's
// processes used for the round (both directions).
struct RoundResult {
  double rate = 0;
  double cpuSeconds = 0;
};

// The rate of what this side receives in process, its own bytes written the other way; nothing
// when a request failed.
std::optional<RoundResult> MeasureInProcess(ScenarioContext& context, LinkedComputer& link) {
  const double cpuBefore = ProcessCpuSeconds();
  PieceStream channel(link.devicePath, kChannel, RequestWaitMs());
  if (link.host && !channel.Move(ChannelBytes(), false)) context.Fail("a write to the controller computer failed");
  std::optional<double> rate = channel.ReceiveRate(ChannelBytes());
  if (!rate) context.Fail("a read from the other computer failed");
  if (!link.host && !channel.Move(ChannelBytes(), false)) context.Fail("a write to the host computer failed");
  if (!rate) return std::nullopt;
  return RoundResult{*rate, ProcessCpuSeconds() - cpuBefore};
}

// The same measurement from a program of the computer, in a process of its own (tdchannel.exe,
// installed as `program`): the rate and the program's CPU seconds it writes to the debug log as
// "tdchannel: <name> <MiB/s> <CPU s>", with what the kernel process used meanwhile.
std::optional<RoundResult> MeasureFromProgram(ScenarioContext& context, LinkedComputer& link,
                                              const std::u16string& program, const std::string& name) {
  const double cpuBefore = ProcessCpuSeconds();
  tdlink::testing::StartedProgram measuring(u"\"" + program + u"\" " + (link.host ? u"host" : u"controller") + u" \"" +
                                            link.devicePath + u"\" " +
                                            platform::WidenUtf8(std::to_string(ChannelBytes())) + u" " +
                                            platform::WidenUtf8(std::to_string(RequestWaitMs())));
  if (!measuring.Started()) {
    context.Fail("tdchannel.exe did not start: error " + std::to_string(measuring.StartError()));
    return std::nullopt;
  }
  DWORD code = measuring.ExitCode(RequestWaitMs() * 4);
  if (code != 0) {
    context.Fail("tdchannel.exe ended with " + std::to_string(code));
    return std::nullopt;
  }
  const double kernelCpu = ProcessCpuSeconds() - cpuBefore;
  const std::string prefix = "tdchannel: " + name + " ";
  for (const std::string& record : measuring.DebugOutput()) {
    if (record.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    const double rate = std::strtod(record.c_str() + prefix.size(), &end);
    const double programCpu = std::strtod(end, nullptr);
    return RoundResult{rate, kernelCpu + programCpu};
  }
  context.Fail("tdchannel.exe gave no figure");
  return std::nullopt;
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

DWORD RequestWaitMs() {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count() * kTimeScale);
}

size_t ChannelBytes() {
  const char* text = std::getenv(kMegabytesEnv);
  size_t megabytes = text != nullptr ? std::strtoul(text, nullptr, 10) : 64;
  return (megabytes < 8 ? 8 : megabytes) << 20;
}

void SetChannelMegabytes(const char* megabytes) { ::setenv(kMegabytesEnv, megabytes, 1); }

void MeasureChannelBothWays(ScenarioContext& context, LinkedComputer& link) {
  if (link.host) context.Result("speed", SpeedName(QueryDeviceValue(link.devicePath, IOCTL_TDBUS_GET_USB_SPEED)));
  context.Result("channels", OpenChannels(link.devicePath));
  std::string toHere = link.host ? "controller to host" : "host to controller";
  std::string error;
  std::u16string program = tdlink::testing::InstallProgram(CHANNEL_PROGRAM_FILE, "tdchannel.exe", &error);
  if (program.empty()) return context.Fail(error);
  RoundFigures inProcess, fromProgram;
  double inProcessCpu = 0, fromProgramCpu = 0;
  for (int round = 0; round < kRounds; ++round) {
    TakeYardstickTurn();
    std::optional<RoundResult> here = MeasureInProcess(context, link);
    TakeYardstickTurn();
    std::optional<RoundResult> there = MeasureFromProgram(context, link, program, toHere);
    if (!here || !there) break;
    inProcess.Add(here->rate);
    fromProgram.Add(there->rate);
    inProcessCpu += here->cpuSeconds;
    fromProgramCpu += there->cpuSeconds;
  }
  EndYardstickTurns();
  context.Result(toHere, std::to_string(inProcess.Median()));
  context.Result(toHere + " rounds", inProcess.All());
  context.Result(toHere + " from a program", std::to_string(fromProgram.Median()));
  context.Result(toHere + " from a program rounds", fromProgram.All());
  context.Result("rounds", std::to_string(inProcess.figures.size()));
  context.Result("cpu seconds", std::to_string(inProcessCpu));
  context.Result("cpu seconds from a program", std::to_string(fromProgramCpu));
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

namespace {

// A direction's rounds of the raw cable.
struct CableRounds {
  std::vector<double> rates, cpu;
  void Add(const std::optional<StreamFigures>& figures) {
    if (!figures) return;
    rates.push_back(figures->megabytesPerSecond);
    cpu.push_back(figures->cpuSecondsPerGiB);
  }
  static double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  StreamFigures Median() const { return StreamFigures{MedianOf(rates), MedianOf(cpu)}; }
};

// One round each way, the direction that goes first alternating from turn to turn.
void CableTurn(CableBulkRounds& cable, CableRounds& out, CableRounds& in) {
  const bool outFirst = out.rates.size() <= in.rates.size() && out.rates.size() % 2 == 0;
  if (outFirst) out.Add(cable.Round(true));
  in.Add(cable.Round(false));
  if (!outFirst) out.Add(cable.Round(true));
}

CableYardstick MediansOf(const CableRounds& out, const CableRounds& in) {
  return CableYardstick{out.Median(), in.Median(), static_cast<int>(std::min(out.rates.size(), in.rates.size()))};
}

}  // namespace

CableYardstick MeasureCableInTurns(size_t total, const std::function<void()>& computers) {
  CableBulkRounds cable(total);
  CableRounds out, in;
  {
    YardstickTurns turns(2, [&] {
      if (cable.Ready()) CableTurn(cable, out, in);
    });
    computers();
  }
  // Without a turn (a computer failed before its rounds) the figure still comes from rounds.
  for (int turn = 0; cable.Ready() && out.rates.empty() && turn < kRounds; ++turn) CableTurn(cable, out, in);
  return MediansOf(out, in);
}

namespace {

double Figure(Results& results, const std::string& key) { return std::atof(results[key].c_str()); }

// CPU seconds per GiB moved of both computers' `key` seconds: each round moves `total` bytes each way.
double CpuSecondsPerGiB(Results& host, Results& controller, const std::string& key, size_t total) {
  const double rounds = Figure(host, "rounds");
  const double gib = rounds * 2 * static_cast<double>(total) / (1u << 30);
  return gib > 0 ? (Figure(host, key) + Figure(controller, key)) / gib : 0;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

void PrintChannelFigures(Results& host, Results& controller, size_t total, double socket, const CableYardstick& cable) {
  double toController = Figure(controller, "host to controller");
  double toHost = Figure(host, "controller to host");
  std::printf("DmaSet0, %zu MiB each way in 4 MiB writes and reads, the median of %d rounds:\n", total >> 20, kRounds);
  std::printf("  host to controller  %8.1f MiB/s\n", toController);
  std::printf("  controller to host  %8.1f MiB/s\n", toHost);
  std::printf("  host to controller against controller to host %.3f\n", Ratio(toController, toHost));
  std::printf("local socket stream   %8.1f MiB/s (two processes, same bytes)\n", socket);
  if (socket > 0)
    std::printf("ratio to the socket   %8.4f host to controller, %.4f controller to host\n", toController / socket,
                toHost / socket);
  std::printf("raw cable model       %8.1f MiB/s bulk OUT, %.1f MiB/s bulk IN (two processes, 4 x 4 MiB in flight,\n"
              "                      the median of %d rounds of %zu MiB each way)\n",
              cable.out.megabytesPerSecond, cable.in.megabytesPerSecond, cable.rounds, total >> 20);
  std::printf("ratio to the cable    %8.4f host to controller, %.4f controller to host\n",
              Ratio(toController, cable.out.megabytesPerSecond), Ratio(toHost, cable.in.megabytesPerSecond));
  double programToController = Figure(controller, "host to controller from a program");
  double programToHost = Figure(host, "controller to host from a program");
  std::printf("from a program's own process (tdchannel.exe on each computer), rounds alternating with the above:\n");
  std::printf("  host to controller  %8.1f MiB/s\n", programToController);
  std::printf("  controller to host  %8.1f MiB/s\n", programToHost);
  if (toController > 0 && toHost > 0)
    std::printf("ratio to in-process   %8.4f host to controller, %.4f controller to host\n",
                programToController / toController, programToHost / toHost);
  std::printf("each round (MiB/s), in process / from a program:\n");
  std::printf("  host to controller  %s / %s\n", controller["host to controller rounds"].c_str(),
              controller["host to controller from a program rounds"].c_str());
  std::printf("  controller to host  %s / %s\n", host["controller to host rounds"].c_str(),
              host["controller to host from a program rounds"].c_str());
  std::printf("CPU seconds per GiB moved (both computers' processes, both ways): %.2f in process, %.2f from programs;"
              " raw cable %.2f OUT, %.2f IN\n",
              CpuSecondsPerGiB(host, controller, "cpu seconds", total),
              CpuSecondsPerGiB(host, controller, "cpu seconds from a program", total), cable.out.cpuSecondsPerGiB,
              cable.in.cpuSecondsPerGiB);
}

}  // namespace tdlink::bench
