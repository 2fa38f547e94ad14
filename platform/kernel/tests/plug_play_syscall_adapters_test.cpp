#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <future>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_event_queue.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/tests/pnp_test_drivers.h"
#include "platform/kernel/tests/program_caller.h"
#include "platform/kernel/user_process_control.h"

namespace {

using namespace adapter_test;
using namespace platform::kernel;
using namespace platform::kernel::pnp;
using N = platform::syscall_wire::Number;

constexpr ULONG kSerial = 7;
constexpr ULONG kUntouched = 0x5A5A5A5A;

// A test bus on the root with one child whose function driver registers the test interface.
class PlugPlaySyscallAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    pnp_test::LoadTestDrivers();
    ASSERT_EQ(InstallDriverForId(u"USB\\VID_1234&PID_5678", DriverBinding{u"tdtfunc", {}, {}, {}, u"Test function"}),
              STATUS_SUCCESS);
    ASSERT_EQ(pnp_test::AddTestBus(&busPath_), STATUS_SUCCESS);
    pnp_test::PlugChild(0x1234, 0x5678, kSerial);
    WaitForPnpIdle();
    DeviceNodeInfo bus;
    ASSERT_TRUE(QueryDeviceNode(busPath_, &bus));
    ASSERT_EQ(bus.children.size(), 1u);
    child_ = bus.children[0];
    interface_ = u"\\??\\" + child_ + u"#{6a1b9c00-2f4e-4b51-9d0e-0c5e1f6a7b01}\\Ref0";
    std::replace(interface_.begin() + 4, interface_.end() - 5, u'\\', u'#');
  }

  void TearDown() override {
    pnp_test::UnplugChild(kSerial);
    WaitForPnpIdle();
    EXPECT_EQ(UnplugRootDevice(busPath_), STATUS_SUCCESS);
    WaitForPnpIdle();
    pnp_test::UnloadTestDrivers();
  }

  NTSTATUS OpenChild(HANDLE* handle) {
    CallerName name(interface_);
    IO_STATUS_BLOCK iosb{};
    return NtCreateFile(handle, GENERIC_READ, name.Local(), &iosb, nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN, 0,
                        nullptr, 0);
  }

  CallerMemory self_ = Self();
  std::u16string busPath_, child_, interface_;
};

std::u16string TextOf(const WCHAR* text) { return std::u16string(text); }

// The lists and names come back whole when they fit; a buffer too small gets their length only.
// Names are read from the caller up to their NUL, which may end just before unmapped memory.
TEST_F(PlugPlaySyscallAdaptersTest, DeviceQueriesWorkThroughTheCallersMemory) {
  PageEdge edge(PROT_NONE);
  // Each name placed at the edge takes the place of the one before.
  uint64_t childAtEdge = edge.TextEndingAtEdge(child_, true);
  WCHAR buffer[512];
  ULONG required = 0;
  ASSERT_EQ(Call(self_, N::NtGetDeviceInterfaceList, {Address(&pnp_test::kTestInterfaceClass), childAtEdge, 0,
                                                      Address(buffer), 512, Address(&required)}),
            STATUS_SUCCESS);
  EXPECT_EQ(TextOf(buffer), interface_);
  EXPECT_EQ(required, interface_.size() + 2);
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  required = 0;
  EXPECT_EQ(Call(self_, N::NtGetDeviceInterfaceList,
                 {0, 0, 0, Address(buffer), interface_.size() + 1, Address(&required)}),
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(required, interface_.size() + 2);
  EXPECT_EQ(buffer[0], u'#') << "nothing written";

  PNP_INTERFACE_INFORMATION information{};
  const std::u16string linkText = interface_;
  ASSERT_EQ(Call(self_, N::NtQueryDeviceInterface,
                 {edge.TextEndingAtEdge(interface_, true), Address(&information)}),
            STATUS_SUCCESS);
  EXPECT_EQ(TextOf(information.DeviceInstanceId), child_);
  childAtEdge = edge.TextEndingAtEdge(child_, true);
  ASSERT_EQ(Call(self_, N::NtGetParentDeviceInstance, {childAtEdge, Address(buffer), 512, Address(&required)}),
            STATUS_SUCCESS);
  EXPECT_EQ(TextOf(buffer), busPath_);
  ASSERT_EQ(Call(self_, N::NtGetDeviceInstanceList, {Address(buffer), 512, Address(&required)}), STATUS_SUCCESS);
  EXPECT_EQ(TextOf(buffer + busPath_.size() + 1), child_) << "the bus, then its child";

  struct Refusal {
    const char* what;
    N number;
    std::vector<uint64_t> args;
  } refusals[] = {
      {"device id running onto unmapped memory", N::NtGetDeviceInterfaceList,
       {0, edge.TextEndingAtEdge(child_, false), 0, Address(buffer), 512, Address(&required)}},
      {"interface class not mapped", N::NtGetDeviceInterfaceList,
       {edge.Start(), 0, 0, Address(buffer), 512, Address(&required)}},
      {"required length not mapped", N::NtGetDeviceInstanceList, {Address(buffer), 512, edge.Start()}},
      {"list not mapped", N::NtGetDeviceInstanceList, {edge.Start() - 2, 512, Address(&required)}},
      {"information not mapped", N::NtQueryDeviceInterface, {Address(linkText.c_str()), edge.Start()}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Call(self_, r.number, r.args), STATUS_ACCESS_VIOLATION);
  }
}

// Queue numbers, filters and events go to the caller only when they can be stored: otherwise the
// queue or filter is never made and the event stays in its queue.
TEST_F(PlugPlaySyscallAdaptersTest, EventQueuesWorkThroughTheCallersMemory) {
  PageEdge edge(PROT_NONE);
  const uint64_t nowhere = edge.Start();
  ULONG queue = 0, filter = kUntouched, later = 0;
  ASSERT_EQ(Call(self_, N::NtCreatePlugPlayEventQueue, {Address(&queue)}), STATUS_SUCCESS);
  EXPECT_EQ(Call(self_, N::NtCreatePlugPlayEventQueue, {nowhere}), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(Call(self_, N::NtAddPlugPlayInterfaceFilter, {queue, Address(&pnp_test::kTestInterfaceClass), nowhere}),
            STATUS_ACCESS_VIOLATION);
  ASSERT_EQ(Call(self_, N::NtCreatePlugPlayEventQueue, {Address(&later)}), STATUS_SUCCESS);
  EXPECT_EQ(later, queue + 1) << "the refused calls made no queue or filter";
  LARGE_INTEGER poll{};
  PNP_USER_EVENT event{};
  pnp::PostInterfaceEvent(PnpEventInterfaceArrival, pnp_test::kTestInterfaceClass, u"\\??\\TdFirst");
  EXPECT_EQ(Call(self_, N::NtGetPlugPlayEvent, {queue, Address(&poll), Address(&event)}), STATUS_TIMEOUT)
      << "no filter was added";

  ASSERT_EQ(Call(self_, N::NtAddPlugPlayInterfaceFilter, {queue, Address(&pnp_test::kTestInterfaceClass), Address(&filter)}),
            STATUS_SUCCESS);
  pnp::PostInterfaceEvent(PnpEventInterfaceArrival, pnp_test::kTestInterfaceClass, u"\\??\\TdSecond");
  EXPECT_EQ(Call(self_, N::NtGetPlugPlayEvent, {queue, Address(&poll), nowhere}), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(Call(self_, N::NtGetPlugPlayEvent, {queue, nowhere, Address(&event)}), STATUS_ACCESS_VIOLATION);
  ASSERT_EQ(Call(self_, N::NtGetPlugPlayEvent, {queue, Address(&poll), Address(&event)}), STATUS_SUCCESS)
      << "the event stayed in the queue";
  EXPECT_EQ(TextOf(event.Name), u"\\??\\TdSecond");
  EXPECT_EQ(event.Filter, filter);
  EXPECT_EQ(Call(self_, N::NtAnswerPlugPlayEvent, {queue, 12345, TRUE}), STATUS_NOT_FOUND);
  EXPECT_EQ(Call(self_, N::NtRemovePlugPlayFilter, {queue, filter}), STATUS_SUCCESS);
  for (ULONG q : {queue, later}) EXPECT_EQ(Call(self_, N::NtClosePlugPlayEventQueue, {q}), STATUS_SUCCESS);
}

// A queue's number means nothing to another process, and the queue ends with its process: its
// waiting thread returns, and the query it owed counts as agreed.
TEST_F(PlugPlaySyscallAdaptersTest, QueuesBelongToTheirProcessAndEndWithIt) {
  PEPROCESS program = CreateProgramProcess(1000001, u"C:\\Program.exe", u"Program.exe", 1);
  PEPROCESS other = CreateProgramProcess(1000002, u"C:\\Other.exe", u"Other.exe", 1);
  ActForProcess(program);
  ULONG queue = 0, filter = 0;
  HANDLE file = nullptr;
  ASSERT_EQ(NtCreatePlugPlayEventQueue(&queue), STATUS_SUCCESS);
  ASSERT_EQ(OpenChild(&file), STATUS_SUCCESS);
  ASSERT_EQ(NtAddPlugPlayHandleFilter(queue, file, &filter), STATUS_SUCCESS);

  ActForProcess(other);
  LARGE_INTEGER poll{};
  PNP_USER_EVENT event{};
  EXPECT_EQ(NtGetPlugPlayEvent(queue, &poll, &event), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtRemovePlugPlayFilter(queue, filter), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtAddPlugPlayInterfaceFilter(queue, nullptr, &filter), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtClosePlugPlayEventQueue(queue), STATUS_INVALID_HANDLE);

  ActForProcess(program);
  std::future<NTSTATUS> removal = std::async(std::launch::async, [&] { return RequestDeviceRemoval(child_); });
  LARGE_INTEGER wait{};
  wait.QuadPart = -10ll * 10000000ll;
  ASSERT_EQ(NtGetPlugPlayEvent(queue, &wait, &event), STATUS_SUCCESS);
  EXPECT_EQ(event.Kind, static_cast<ULONG>(PnpEventHandleQueryRemove));
  std::promise<void> waiting;
  std::future<NTSTATUS> waiter = std::async(std::launch::async, [&] {
    ActForProcess(program);
    waiting.set_value();
    PNP_USER_EVENT next{};
    return NtGetPlugPlayEvent(queue, nullptr, &next);
  });
  waiting.get_future().wait();
  ActForProcess(nullptr);
  EndProcess(program, 0);
  EXPECT_EQ(waiter.get(), STATUS_INVALID_HANDLE) << "the waiting thread returned";
  EXPECT_EQ(removal.get(), STATUS_SUCCESS) << "the unanswered query counted as agreed";
  ActForProcess(program);
  NtClose(file);  // the process's end may have closed it already
  ActForProcess(nullptr);
  for (PEPROCESS p : {program, other}) ObfDereferenceObject(p);
}

}  // namespace
