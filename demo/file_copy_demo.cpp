// The main job: the USB-host computer and the controller computer, each its own process booted
// from its settings with the build's deliverables installed, joined by the cable. It shows the link
// coming up (speed, channels) and a data channel's throughput, brings the file-transfer link up
// over DmaSet2, copies a folder of mixed files (empty, small, several 4 MiB chunks, read-only,
// hidden, nested) to the controller computer and back, and checks every byte, time and attribute
// on both; then the same between two computer processes over TCP on loopback; then the two
// computers again, each running TdftUI.exe, whose user copies the folder both ways through the
// program's window (demo/program_copies.h). Exits non-zero when anything did not work or differs.
//
// Usage: file_copy_demo <host computer settings> <controller computer settings> [channel MiB per direction, default 64]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/program_copies.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/channel_throughput.h"
#include "testkit/copy_round_trip.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::bench::Results;
using tdlink::system_testing::LinkedComputer;

void CableSide(ScenarioContext& context, LinkedComputer& computer) {
  tdlink::bench::MeasureChannelBothWays(context, computer);
  tdft_test::RunCableCopySide(context, computer, tdft_test::MixedLayout());
}

TD_COMPUTER_SCENARIO(DemoCableHost) { return tdlink::system_testing::RunLinkSide(context, true, CableSide); }
TD_COMPUTER_SCENARIO(DemoCableController) { return tdlink::system_testing::RunLinkSide(context, false, CableSide); }
TD_COMPUTER_SCENARIO(DemoTcpListener) {
  return tdft_test::RunTcpCopySide(context, 1, tdft_test::MixedLayout(), {true, false});
}
TD_COMPUTER_SCENARIO(DemoTcpClient) {
  return tdft_test::RunTcpCopySide(context, 0, tdft_test::MixedLayout(), {false, true});
}

std::string MiB(ULONGLONG bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Prints the file-transfer link and the copies of the host's side; true when both sides found
// every file the same.
bool PrintCopies(const char* over, Results& copier, Results& peer) {
  const tdft_test::TreeLayout layout = tdft_test::MixedLayout();
  std::printf("file-transfer link over %s up between %s and %s (transport, Mbit/s here and there: %s)\n", over,
              peer["peer"].c_str(), copier["peer"].c_str(), copier["speeds"].c_str());
  std::printf("  mixed folder (%zu files, %zu folders, %s) to %s: %.3f s, %.1f MiB/s\n", layout.files.size(),
              layout.folders.size(), MiB(tdft_test::TotalBytes(layout)).c_str(), copier["peer"].c_str(),
              std::atof(copier["to peer seconds"].c_str()),
              tdft_test::CopyMegabytesPerSecond(copier, "to peer seconds"));
  std::printf("  and back from %s: %.3f s, %.1f MiB/s\n", copier["peer"].c_str(),
              std::atof(copier["back seconds"].c_str()), tdft_test::CopyMegabytesPerSecond(copier, "back seconds"));
  const bool same = copier["round trip"] == "same" && peer["arrived"] == "same";
  std::printf("  every byte, time and attribute: %s\n", same ? "the same on both computers" : "DIFFERENT");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: file_copy_demo <host settings> <controller settings> [channel MiB per direction]\n");
    return 2;
  }
  if (argc == 4) tdlink::bench::SetChannelMegabytes(argv[3]);
  const size_t total = tdlink::bench::ChannelBytes();
  std::printf("starting the USB-host computer and the controller computer, joined by the cable\n");
  std::fflush(stdout);
  platform::machine::TwoComputerOutcome cable;
  const tdlink::bench::CableYardstick yardstick = tdlink::bench::MeasureCableInTurns(total, [&] {
    cable = platform::machine::RunTwoComputers({"TDHOST", "DemoCableHost", argv[1]},
                                               {"TDCTRL", "DemoCableController", argv[2]}, std::chrono::minutes(5));
  });
  if (!cable.Passed()) {
    std::fprintf(stderr, "%s", cable.Describe().c_str());
    return 1;
  }
  Results& host = cable.first.results;
  Results& controller = cable.second.results;
  tdlink::bench::PrintLinkUp(host, controller);
  tdlink::bench::PrintChannelFigures(host, controller, total, tdlink::bench::SocketStream(total), yardstick);
  bool same = PrintCopies("the cable (DmaSet2)", host, controller);
  std::printf("both computers shut down: host %s, controller %s\n", host["shutdown"].c_str(),
              controller["shutdown"].c_str());

  std::printf("\nstarting two computer processes joined over TCP on loopback\n");
  std::fflush(stdout);
  auto tcp = platform::machine::RunTwoComputers({"TDHOST", "DemoTcpListener"}, {"TDCTRL", "DemoTcpClient"},
                                                std::chrono::minutes(5));
  if (!tcp.Passed()) {
    std::fprintf(stderr, "%s", tcp.Describe().c_str());
    return 1;
  }
  same = PrintCopies("TCP", tcp.first.results, tcp.second.results) && same;

  std::printf("\nstarting the USB-host computer and the controller computer again, each running TdftUI.exe\n");
  std::fflush(stdout);
  same = tdlink::demo::RunProgramCopies(argv[1], argv[2]) && same;
  return same ? 0 : 1;
}
