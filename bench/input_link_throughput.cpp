// Mouse records between test clients of the input link engines of two computers, against raw
// 128-byte units on the same channel (DmaSet3) in the same run: records/s, units/s and records
// per unit. The engines run with their default settings (128-byte units).
//
// Usage: input_link_throughput [records, default 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/tditdrv/tests/engine_test_clients.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::Channel;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::Transfer;
using Clock = std::chrono::steady_clock;

constexpr ULONG kUnit = 128;
constexpr int kRecordsPerSend = 4;

int Records() {
  const char* text = std::getenv("TDIT_BENCH_RECORDS");
  return text != nullptr ? std::atoi(text) : 100000;
}

bool Meet(LinkedComputer& link) {
  Channel channel(link.devicePath, 2);
  std::unique_ptr<Transfer> theirs = channel.StartRead(1);
  std::unique_ptr<Transfer> mine = channel.StartWrite({0x5A});
  return theirs->Wait() && theirs->Bytes() == 1 && mine->Wait() && mine->Bytes() == 1;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void SendMouseRecords(PTDIT_LINK_ENGINE engine, int records) {
  std::vector<UCHAR> batch(24 * kRecordsPerSend, 0);
  for (int sent = 0; sent < records; sent += kRecordsPerSend) {
    batch[12] = static_cast<UCHAR>(sent);
    TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), batch.data(), static_cast<ULONG>(batch.size()),
                              TDIT_MSG_MOUSE};
    while (TditSend(engine, &send) == STATUS_INSUFFICIENT_RESOURCES) std::this_thread::yield();  // the queue is full
  }
}

void MeasureEngine(ScenarioContext& context, LinkedComputer& link, int records) {
  TDIT_ENGINE_SETTINGS settings{};
  TditDefaultSettings(kUnit, &settings);
  PTDIT_LINK_ENGINE engine = TditCreateEngine(&settings, nullptr, nullptr);
  {
    tdit_test::InjectClient inject(engine, true);
    std::string path(link.devicePath.begin(), link.devicePath.end());
    TditStartEngine(engine, (path + "\\DmaSet3").c_str());
    inject.SubmitReads(64);
    tdlink::testing::PollUntil([&] { return TditPeerState(engine).PeerHelloAccepted != FALSE; }, std::chrono::seconds(30));
    Meet(link);
    Clock::time_point start = Clock::now();
    if (link.host) {
      SendMouseRecords(engine, records);
    } else {
      bool all = inject.WaitFor([&](const tdit_test::InjectClient& c) { return c.entries.size() >= size_t(records); },
                                std::chrono::seconds(600));
      context.Result("engine seconds", all ? std::to_string(Seconds(start)) : "incomplete");
    }
    Meet(link);
    TditStopEngine(engine);
  }
  TditFreeEngine(engine);
}

void MeasureRawUnits(ScenarioContext& context, LinkedComputer& link, int units) {
  Channel channel(link.devicePath, 3);
  Meet(link);
  Clock::time_point start = Clock::now();
  std::vector<uint8_t> unit(kUnit, 0x11);
  for (int i = 0; i < units; ++i) {
    std::unique_ptr<Transfer> transfer = link.host ? channel.StartWrite(unit) : channel.StartRead(kUnit);
    if (!transfer->Wait() || transfer->Bytes() != kUnit) return context.Fail("a raw unit did not pass");
  }
  if (!link.host) context.Result("raw seconds", std::to_string(Seconds(start)));
  Meet(link);
}

void Measure(ScenarioContext& context, LinkedComputer& link) {
  int records = Records();
  MeasureEngine(context, link, records);
  MeasureRawUnits(context, link, records / kRecordsPerSend);
}

TD_COMPUTER_SCENARIO(InputHost) { return tdlink::system_testing::RunLinkSide(context, true, Measure); }
TD_COMPUTER_SCENARIO(InputController) { return tdlink::system_testing::RunLinkSide(context, false, Measure); }

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc > 1) setenv("TDIT_BENCH_RECORDS", argv[1], 1);
  int records = Records();
  tdlink::system_testing::ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "InputHost", folder.Write("TDHOST", tdlink::system_testing::HostSide())},
      {"TDCTRL", "InputController", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
      std::chrono::minutes(15));
  if (!outcome.Passed()) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return 1;
  }
  auto& results = outcome.second.results;
  double engine = std::atof(results["engine seconds"].c_str()), raw = std::atof(results["raw seconds"].c_str());
  int units = records / kRecordsPerSend;
  std::printf("engine: %d mouse records in %.3f s: %.0f records/s, %.0f units/s, %d records per unit\n", records, engine,
              records / engine, units / engine, kRecordsPerSend);
  std::printf("raw:    %d units of %u bytes in %.3f s: %.0f units/s\n", units, kUnit, raw, units / raw);
  std::printf("engine units/s are %.0f %% of raw\n", 100.0 * raw / engine);
  return 0;
}
