// The input service on two computers joined by the cable, each loaded from its installation image
// with capture enabled: A's keyboard and mouse in mode 2 reach a test inject client connected to
// B's service, in order, and no longer reach A's own stack; B's LED flags set A's keyboard LEDs;
// motion into the edge facing the peer signals event 3; mask 0 while LED messages stream ends
// promptly; the service unloads with filters attached.
#include <gtest/gtest.h>

#include <wdm.h>
#include <ntddkbd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/tditdrv/tests/linked_service.h"
#include "include/tdit_client_interface.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/file_io_control.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/machine/ps2_boot_models.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/user32/input_calls.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using tdlink::system_testing::Channel;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::system_testing::Transfer;
using namespace tdit_test;

// Records what the peer's input brings; keeps 8 read requests queued.
struct RecordingInjectClient {
  static NTSTATUS NTAPI Deliver(PTDIT_CHANNEL channel, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor) {
    auto self = static_cast<RecordingInjectClient*>(context);
    if (descriptor->Entry == nullptr) return STATUS_SUCCESS;
    {
      std::lock_guard<std::mutex> guard(self->lock);
      PTDIT_ENTRY entry = descriptor->Entry;
      self->entries.push_back({entry->Type, std::vector<UCHAR>(entry->Payload, entry->Payload + entry->Length)});
    }
    TDIT_READ_DESCRIPTOR again{0, sizeof(TDIT_READ_DESCRIPTOR), descriptor->Request};
    self->record.TditSubmitRead(channel, self, &again);
    return STATUS_SUCCESS;
  }
  bool Connect(ControlFile& file) {
    record = {};
    record.Channel = TDIT_INJECT_CHANNEL;
    record.Context = this;
    record.ClientDeliver = Deliver;
    std::vector<UCHAR> buffer(sizeof record);
    std::memcpy(buffer.data(), &record, sizeof record);
    if (!NT_SUCCESS(file.Control(IOCTL_TDIT_CONNECT_CLIENT, &buffer))) return false;
    std::memcpy(&record, buffer.data(), sizeof record);
    return true;
  }
  int SubmitReads() {
    int taken = 0;
    for (int& request : requests) {
      TDIT_READ_DESCRIPTOR read{0, sizeof(TDIT_READ_DESCRIPTOR), &request};
      if (NT_SUCCESS(record.TditSubmitRead(record.ChannelHandle, this, &read))) ++taken;
    }
    return taken;
  }
  // "k:code:flags" for keys, "m:dx" for mouse motion, in order, of the entries of `type`.
  std::string Described(UCHAR wanted) {
    std::lock_guard<std::mutex> guard(lock);
    std::string text;
    for (const auto& [type, payload] : entries) {
      if (type != wanted) continue;
      if (!text.empty()) text += ",";
      if (type == TDIT_MSG_KEYBOARD) {
        text += "k:" + std::to_string(payload[2]) + ":" + std::to_string(payload[4]);
      } else if (type == TDIT_MSG_MOUSE) {
        LONG dx;
        std::memcpy(&dx, payload.data() + 12, sizeof dx);
        text += "m:" + std::to_string(dx);
      }
    }
    return text;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
  }
  TDIT_CLIENT_INTERFACE record{};
  int requests[8] = {};
  std::mutex lock;
  std::vector<std::pair<UCHAR, std::vector<UCHAR>>> entries;
};

// A: the capturing side (the host computer, with its PS/2 keyboard and mouse); B: the injecting one.
void ServiceSide(ScenarioContext& context, LinkedComputer& link) {
  bool capturing = link.host;
  if (!LoadService(3)) return context.Fail("the service did not load");
  {
    ControlFile control;
    if (!NT_SUCCESS(control.opened)) return context.Fail("no control device: " + Hex(control.opened));
    RecordingInjectClient inject;
    if (!capturing && !inject.Connect(control)) return context.Fail("the inject client did not connect");
    context.Result("link path", Hex(control.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    if (!capturing) context.Result("reads", std::to_string(inject.SubmitReads()));
    // A key record of a kind the service skips: accepted once the link runs.
    std::vector<UCHAR> skipped(16, 0);
    skipped[0] = 1;
    skipped[8] = 1;
    context.Result("running", Hex(control.Set(IOCTL_TDIT_SEND_KEYS, skipped)));
    platform::ps2::Ps2Keyboard* keyboard = platform::machine::Ps2KeyboardModel();
    platform::ps2::Ps2Mouse* mouse = platform::machine::Ps2MouseModel();
    if (capturing) {
      if (keyboard == nullptr || mouse == nullptr) return context.Fail("no PS/2 keyboard or mouse");
      control.Set(IOCTL_TDIT_FILTER_ENABLE, SetU32(TDIT_CLASS_KEYBOARD | TDIT_CLASS_MOUSE));
      // Captured within the attach thread's 5 s: the keyboard's LEDs follow the service's.
      bool attached = tdlink::testing::PollUntil(
          [&] {
            control.Set(IOCTL_TDIT_KEYBOARD_INDICATORS, SetU32(0));
            control.Set(IOCTL_TDIT_KEYBOARD_INDICATORS, SetU32(KEYBOARD_NUM_LOCK_ON));
            return keyboard->Leds() == KEYBOARD_NUM_LOCK_ON;
          },
          std::chrono::seconds(60));
      context.Result("attached", attached ? "yes" : "no");
      context.Result("warmed up", CycleTheInputThreadsReads(keyboard, mouse) ? "yes" : "no");
      PressedLocally('A');
      std::vector<UCHAR> modes(16, 0);
      modes[0] = 1;
      modes[4] = modes[8] = TDIT_MODE_REMOTE;
      context.Result("modes", Hex(control.Set(IOCTL_TDIT_INPUT_MODES, modes)));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (capturing) {
      bool typed = keyboard->Tap(0x1E);  // A
      typed = mouse->Move(7, 0) && typed;
      typed = keyboard->Tap(0x30) && typed;  // B
      context.Result("typed", typed ? "yes" : "no");
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (capturing) {
      context.Result("A locally", PressedLocally('A') ? "yes" : "no");
    } else {
      bool got = tdlink::testing::PollUntil([&] { return inject.Count() >= 5; }, std::chrono::seconds(60));
      context.Result("keys", std::string(got ? "" : "only ") + inject.Described(TDIT_MSG_KEYBOARD));
      context.Result("motion", std::string(got ? "" : "only ") + inject.Described(TDIT_MSG_MOUSE));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    // B's keyboard LEDs go to A's keyboard.
    if (!capturing) {
      USHORT leds = KEYBOARD_CAPS_LOCK_ON;
      context.Result("led send", Hex(inject.record.TditSendControl(inject.record.ChannelHandle, &inject, TDIT_NOTIFY_LED_FLAGS,
                                                                     TDIT_NOTIFY_SET, &leds, sizeof leds)));
    } else {
      bool lit = tdlink::testing::PollUntil([&] { return keyboard->Leds() == KEYBOARD_CAPS_LOCK_ON; },
                                            std::chrono::seconds(60));
      context.Result("peer leds", lit ? "caps" : std::to_string(keyboard->Leds()));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    // Back to local, with the peer on the right and the cursor at the right edge: motion to the
    // right pushes into the edge facing the peer, and event 3 says so.
    if (capturing) {
      std::vector<UCHAR> local(16, 0);
      local[0] = 1;
      control.Set(IOCTL_TDIT_INPUT_MODES, local);
      control.Set(IOCTL_TDIT_PEER_SIDE, SetU32(3));
      control.Set(IOCTL_TDIT_EDGE_STATE, SetU32(3));
      HANDLE handle = nullptr;
      ZwCreateEvent(&handle, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE);
      PVOID event = nullptr;
      ObReferenceObjectByHandle(handle, 0, *ExEventObjectType, KernelMode, &event, nullptr);
      std::vector<UCHAR> registration(16, 0);
      registration[0] = 1;
      registration[4] = TDIT_SERVICE_EVENT_GO_REMOTE;
      ULONG64 value = reinterpret_cast<ULONG64>(handle);
      std::memcpy(registration.data() + 8, &value, sizeof value);
      context.Result("event", Hex(control.Set(IOCTL_TDIT_REGISTER_EVENT, registration)));
      mouse->Move(4, 0);
      bool pushed = tdlink::testing::PollUntil([&] { return KeReadStateEvent(static_cast<PKEVENT>(event)) != 0; },
                                               std::chrono::seconds(60));
      context.Result("go remote", pushed ? "signalled" : "nothing");
      // A button held across a new start of the link counts no more: its release leaves nothing
      // held, and pushing into the edge signals again once the peer's hello is back.
      KeClearEvent(static_cast<PKEVENT>(event));
      PressedLocally(VK_LBUTTON);
      mouse->SetButtons(platform::ps2::Ps2Mouse::kLeft);
      tdlink::testing::PollUntil([] { return PressedLocally(VK_LBUTTON); }, std::chrono::seconds(60));
      std::vector<UCHAR> clear(264, 0);
      clear[0] = 1;
      control.Set(IOCTL_TDIT_LINK_PATH, clear);
      control.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link));
      mouse->SetButtons(0);
      bool again = tdlink::testing::PollUntil(
          [&] {
            mouse->Move(1, 0);
            return KeReadStateEvent(static_cast<PKEVENT>(event)) != 0;
          },
          std::chrono::seconds(60));
      context.Result("after a held start", again ? "signalled" : "nothing");
      registration[0] = 0;
      control.Set(IOCTL_TDIT_REGISTER_EVENT, registration);
      ObDereferenceObject(event);
      ZwClose(handle);
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    // B streams LED flags while A drops its mask to 0.
    if (!capturing) {
      for (int i = 0; i < 200; ++i) {
        USHORT leds = static_cast<USHORT>(i & 7);
        inject.record.TditSendControl(inject.record.ChannelHandle, &inject, TDIT_NOTIFY_LED_FLAGS, TDIT_NOTIFY_SET, &leds,
                                      sizeof leds);
      }
    } else {
      context.Result("mask 0", Hex(control.Set(IOCTL_TDIT_FILTER_ENABLE, SetU32(0))));
      std::vector<UCHAR> modes(16, 0);
      control.Control(IOCTL_TDIT_INPUT_MODES, &modes);
      context.Result("modes after", std::to_string(modes[8]));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet at the end");
    if (!capturing) inject.record.TditDisconnect(inject.record.ChannelHandle, &inject);
  }
  context.Result("unload", Hex(UnloadService()));
}

TD_COMPUTER_SCENARIO(CapturingService) { return RunLinkSide(context, true, ServiceSide); }
TD_COMPUTER_SCENARIO(InjectingService) { return RunLinkSide(context, false, ServiceSide); }

TEST(TditServiceLink, CapturedKeysAndMotionReachThePeersInjectClientAndItsLedsComeBack) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  auto outcome = RunTwoComputers({"TDHOST", "CapturingService", folder.Write("TDHOST", host)},
                                 {"TDCTRL", "InjectingService", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
                                 std::chrono::seconds(180));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_EQ(a["link path"], "00000000");
  EXPECT_EQ(b["link path"], "00000000");
  EXPECT_EQ(b["reads"], "8");
  EXPECT_EQ(a["attached"], "yes");
  EXPECT_EQ(a["warmed up"], "yes");
  EXPECT_EQ(a["typed"], "yes");
  EXPECT_EQ(a["A locally"], "no");
  EXPECT_EQ(a["modes"], "00000000");
  // Each device's records in order (the two devices are read apart).
  EXPECT_EQ(b["keys"], "k:30:0,k:30:1,k:48:0,k:48:1");
  EXPECT_EQ(b["motion"], "m:7");
  EXPECT_EQ(b["led send"], "00000000");
  EXPECT_EQ(a["peer leds"], "caps");
  EXPECT_EQ(a["event"], "00000000");
  EXPECT_EQ(a["go remote"], "signalled");
  EXPECT_EQ(a["after a held start"], "signalled");
  EXPECT_EQ(a["mask 0"], "00000000");
  EXPECT_EQ(a["modes after"], "0");
  for (auto* side : {&a, &b}) {
    EXPECT_EQ((*side)["unload"], "00000000");
    EXPECT_EQ((*side)["shutdown"], "clean");
  }
}

}  // namespace
