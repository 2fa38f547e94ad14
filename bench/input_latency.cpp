// Latency of shared input between the two computers of the link, against the raw one-way latency
// of a 128-byte unit on the input channel (DmaSet3) in the same run:
// - from a key press on B's PS/2 keyboard to the key message that A's focused window takes,
// - from a move of B's PS/2 mouse to the move message of A's pointer at its new place,
// - a raw unit from B's program to A's, before the services take the channel.
// B is the controller computer; its service sends its keyboard and mouse to the peer (mode 2). A
// is the host computer; its service hands the peer's input to the virtual HID device. Each sample
// goes alone once both sides have met, and is timed by the machine's steady clock, which both
// computers' processes read. Prints the median and the 99th percentile of each kind.
//
// Usage: input_latency [samples, default 200] [time scale, default 1: platform time at real speed]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/round_times.h"
#include "drivers/tditdrv/tests/capture_modes.h"
#include "drivers/tditdrv/tests/linked_service.h"
#include "drivers/tditdrv/tests/typing_target.h"
#include "drivers/tditdrv/tests/virtual_hid_device.h"
#include "include/tdit_ioctl.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/ps2_boot_models.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/user32/mouse_input.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::Channel;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::Transfer;
using namespace tdit_test;
using Clock = std::chrono::steady_clock;

constexpr size_t kUnit = 128;
constexpr WORD kKeyA = 0x1E;  // set-1 scan code
constexpr int kWarmUp = 5;    // samples of each kind sent first and left out of the figures
constexpr LONG kStep = 8;     // B's mouse moves right and back by this much
constexpr POINT kPointerStart{500, 500};

int Samples() {
  const char* text = std::getenv("TDIT_BENCH_SAMPLES");
  return (text != nullptr ? std::atoi(text) : 200) + kWarmUp;
}

long long Microseconds(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

// Times as text for a result: microseconds of the steady clock, separated by spaces.
std::string TimesText(const std::vector<Clock::time_point>& times) {
  std::string text;
  for (Clock::time_point at : times) text += (text.empty() ? "" : " ") + std::to_string(Microseconds(at));
  return text;
}

std::vector<long long> TimesFromText(const std::string& text) {
  std::vector<long long> times;
  std::istringstream in(text);
  for (long long at; in >> at;) times.push_back(at);
  return times;
}

// The time at which A's window thread took the first message that the armed test accepts.
class MessageArrival {
 public:
  void Arm(std::function<bool(const MSG&)> accepts) {
    std::lock_guard<std::mutex> lock(mutex_);
    accepts_ = std::move(accepts);
    arrived_.reset();
  }
  void Observe(const MSG& message) {
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepts_ || !accepts_(message)) return;
    accepts_ = nullptr;
    arrived_ = now;
    changed_.notify_all();
  }
  // The arrival, or nothing when the message does not come within kPatience.
  std::optional<Clock::time_point> Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [this] { return arrived_.has_value(); });
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool(const MSG&)> accepts_;
  std::optional<Clock::time_point> arrived_;
};

// ---- raw units, before the services load ----

bool SendRawUnits(ScenarioContext& context, LinkedComputer& link, int samples) {
  Channel channel(link.devicePath, 3);
  std::vector<Clock::time_point> sent;
  for (int i = 0; i < samples; ++i) {
    if (!Meet(link)) return false;
    sent.push_back(Clock::now());
    std::unique_ptr<Transfer> write = channel.StartWrite(std::vector<uint8_t>(kUnit, 0x11));
    if (!write->Wait() || write->Bytes() != kUnit) return false;
  }
  context.Result("raw sent", TimesText(sent));
  return true;
}

bool ReceiveRawUnits(ScenarioContext& context, LinkedComputer& link, int samples) {
  Channel channel(link.devicePath, 3);
  std::vector<Clock::time_point> arrived;
  for (int i = 0; i < samples; ++i) {
    std::unique_ptr<Transfer> read = channel.StartRead(kUnit);
    if (!Meet(link) || !read->Wait() || read->Bytes() != kUnit) return false;
    arrived.push_back(Clock::now());
  }
  context.Result("raw arrived", TimesText(arrived));
  return true;
}

// ---- B: the capturing computer ----

bool StartCapture(ControlFile& service, LinkedComputer& link, platform::ps2::Ps2Keyboard* keyboard,
                  platform::ps2::Ps2Mouse* mouse) {
  return NT_SUCCESS(service.opened) && NT_SUCCESS(service.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))) &&
         NT_SUCCESS(service.Set(IOCTL_TDIT_FILTER_ENABLE, SetU32(TDIT_CLASS_KEYBOARD | TDIT_CLASS_MOUSE))) &&
         AttachedTo(service, keyboard) && CycleTheInputThreadsReads(keyboard, mouse) &&
         NT_SUCCESS(SendToThePeer(service));
}

// Each sample starts once the sides have met; `send` gives its start.
bool SendSamples(ScenarioContext& context, LinkedComputer& link, int samples, const std::string& name,
                 const std::function<bool(int)>& send) {
  std::vector<Clock::time_point> sent;
  for (int i = 0; i < samples; ++i) {
    if (!Meet(link)) return false;
    sent.push_back(Clock::now());
    if (!send(i)) return false;
  }
  context.Result(name + " sent", TimesText(sent));
  return true;
}

void CapturingSide(ScenarioContext& context, LinkedComputer& link) {
  int samples = Samples();
  if (!SendRawUnits(context, link, samples)) return context.Fail("a raw unit did not pass");
  platform::ps2::Ps2Keyboard* keyboard = platform::machine::Ps2KeyboardModel();
  platform::ps2::Ps2Mouse* mouse = platform::machine::Ps2MouseModel();
  if (keyboard == nullptr || mouse == nullptr) return context.Fail("no PS/2 keyboard or mouse");
  if (!LoadService(3)) return context.Fail("the service did not load");
  {
    ControlFile service;
    if (!StartCapture(service, link, keyboard, mouse)) return context.Fail("the capture did not start");
    if (!Meet(link)) return context.Fail("the sides did not meet before the keys");
    bool keys = SendSamples(context, link, samples, "key",
                            [&](int) { return keyboard->Press(kKeyA) && keyboard->Release(kKeyA); });
    if (!keys) return context.Fail("a key did not go");
    bool moves = SendSamples(context, link, samples, "move",
                             [&](int i) { return mouse->Move(i % 2 == 0 ? kStep : -kStep, 0); });
    if (!moves) return context.Fail("a move did not go");
    if (!Meet(link)) return context.Fail("the sides did not meet after the moves");
  }
  context.Result("unload", Hex(UnloadService()));
}

// ---- A: the injecting computer ----

// The virtual HID device reads the peer's input, and this computer's own keyboard and mouse are
// kept out of the way.
bool StartInjection(ControlFile& service, LinkedComputer& link, VirtualHidDevice& device) {
  return NT_SUCCESS(device.added) && NT_SUCCESS(device.SetLinkPath(InputChannelPath(link))) && CaptureOwnInput(service);
}

// Each sample is armed before the sides meet, so its message cannot come before it is watched for.
bool ReceiveSamples(ScenarioContext& context, LinkedComputer& link, int samples, const std::string& name,
                    MessageArrival& arrival, const std::function<bool(int, const MSG&)>& accepts) {
  std::vector<Clock::time_point> arrived;
  for (int i = 0; i < samples; ++i) {
    arrival.Arm([accepts, i](const MSG& message) { return accepts(i, message); });
    if (!Meet(link)) return false;
    std::optional<Clock::time_point> at = arrival.Wait();
    if (!at) return false;
    arrived.push_back(*at);
  }
  context.Result(name + " arrived", TimesText(arrived));
  return true;
}

bool IsKeyA(const MSG& message) { return message.message == WM_KEYDOWN && message.wParam == 'A'; }

// The move message of the pointer where sample `i` puts it, in the frame's client coordinates.
bool IsPointerAfterMove(int i, const MSG& message) {
  LONG x = kPointerStart.x + (i % 2 == 0 ? kStep : 0) - TypingTarget::kFrame.left;
  LONG y = kPointerStart.y - TypingTarget::kFrame.top;
  return message.message == WM_MOUSEMOVE && LOWORD(message.lParam) == x && HIWORD(message.lParam) == y;
}

void InjectingSide(ScenarioContext& context, LinkedComputer& link) {
  int samples = Samples();
  if (!ReceiveRawUnits(context, link, samples)) return context.Fail("a raw unit did not arrive");
  if (!LoadService(3)) return context.Fail("the service did not load");
  {
    ControlFile service;
    if (!NT_SUCCESS(service.opened) || !NT_SUCCESS(service.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link)))) {
      return context.Fail("the service took no link path");
    }
    VirtualHidDevice device;
    if (!StartInjection(service, link, device)) return context.Fail("the injection did not start");
    MessageArrival arrival;
    TypingTarget target([&arrival](const MSG& message) { arrival.Observe(message); });
    SetCursorPos(kPointerStart.x, kPointerStart.y);
    if (!Meet(link)) return context.Fail("the sides did not meet before the keys");
    bool keys = ReceiveSamples(context, link, samples, "key", arrival,
                               [](int, const MSG& message) { return IsKeyA(message); });
    if (!keys) return context.Fail("a key did not arrive");
    if (!ReceiveSamples(context, link, samples, "move", arrival, IsPointerAfterMove)) {
      return context.Fail("a move did not arrive");
    }
    if (!Meet(link)) return context.Fail("the sides did not meet after the moves");
  }
  context.Result("unload", Hex(UnloadService()));
}

TD_COMPUTER_SCENARIO(LatencyInjector) { return tdlink::system_testing::RunLinkSide(context, true, InjectingSide); }
TD_COMPUTER_SCENARIO(LatencyCapturer) { return tdlink::system_testing::RunLinkSide(context, false, CapturingSide); }

// ---- the figures ----

// The latencies of the samples after the warm-up; none when the two lists do not pair.
tdlink::bench::RoundTimes Latencies(const std::string& sentText, const std::string& arrivedText) {
  std::vector<long long> sent = TimesFromText(sentText), arrived = TimesFromText(arrivedText);
  tdlink::bench::RoundTimes latencies;
  if (sent.size() != arrived.size()) return latencies;
  for (size_t i = kWarmUp; i < sent.size(); ++i) latencies.Add((arrived[i] - sent[i]) / 1e6);
  return latencies;
}

void Print(const char* what, const tdlink::bench::RoundTimes& latencies, const tdlink::bench::RoundTimes* raw) {
  std::printf("%-8s %zu samples: median %.3f ms, 99th percentile %.3f ms", what, latencies.Rounds(),
              latencies.Median() * 1e3, latencies.Percentile(0.99) * 1e3);
  if (raw != nullptr) std::printf(" (median %+.3f ms against raw)", (latencies.Median() - raw->Median()) * 1e3);
  std::printf("\n");
}

tdlink::system_testing::LinkSide WithInputDevices(tdlink::system_testing::LinkSide side, double timeScale) {
  side.devices += "\nps2_keyboard =\nps2_mouse =";
  side.timeScale = timeScale;
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc > 1) setenv("TDIT_BENCH_SAMPLES", argv[1], 1);
  double timeScale = argc > 2 ? std::atof(argv[2]) : 1.0;
  tdlink::system_testing::ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "LatencyInjector",
       folder.Write("TDHOST", WithInputDevices(tdlink::system_testing::HostSide(), timeScale))},
      {"TDCTRL", "LatencyCapturer",
       folder.Write("TDCTRL", WithInputDevices(tdlink::system_testing::ControllerSide(), timeScale))},
      std::chrono::minutes(15));
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  tdlink::bench::RoundTimes raw = Latencies(b["raw sent"], a["raw arrived"]);
  tdlink::bench::RoundTimes key = Latencies(b["key sent"], a["key arrived"]);
  tdlink::bench::RoundTimes move = Latencies(b["move sent"], a["move arrived"]);
  if (!outcome.Passed() || raw.Rounds() == 0 || key.Rounds() == 0 || move.Rounds() == 0) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return 1;
  }
  std::printf("time scale %g\n", timeScale);
  Print("raw", raw, nullptr);
  Print("key", key, &raw);
  Print("pointer", move, &raw);
  return 0;
}
