#include "platform/hal/interrupt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/hal/register_window.h"
#include "platform/kernel/dpc.h"
#include "platform/hal/tests/hal_test_fixture.h"

namespace platform::hal::testing {
namespace {

// What the test's interrupt service routine saw; tests wait on it with a deadline.
struct IsrLog {
  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  KIRQL irql = 0;
  bool lockHeld = false;
  bool sawOthersLockReleased = true;

  bool WaitForCalls(int n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return calls >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

// The delivery thread reports to the verifier on its own; wait for the report with a deadline.
bool WaitForFailure(const ScopedVerifierCapture& capture, const std::string& fragment) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!capture.Saw(fragment)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class InterruptTest : public PluggedDeviceTest {
 public:  // the routines the HAL calls reach the fixture through a context pointer
  void SetUp() override {
    PluggedDeviceTest::SetUp();
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(resources_.bars[0].start);
    regs_ = static_cast<PUCHAR>(MmMapIoSpace(physical, TestPciDevice::kBar0Size, MmNonCached));
    ASSERT_NE(regs_, nullptr);
    KeInitializeSpinLock(&interruptLock_);
  }
  void TearDown() override {
    if (interrupt_ != nullptr) IoDisconnectInterrupt(interrupt_);
    MmUnmapIoSpace(regs_, TestPciDevice::kBar0Size);
    PluggedDeviceTest::TearDown();
  }

  NTSTATUS Connect(KINTERRUPT_MODE mode, BOOLEAN share = FALSE, PKSERVICE_ROUTINE isr = Isr) {
    return IoConnectInterrupt(&interrupt_, isr, this, &interruptLock_, resources_.interruptVector,
                              resources_.interruptLevel, resources_.interruptLevel, mode, share,
                              resources_.interruptAffinity, FALSE);
  }

  ULONG Read(ULONG offset) { return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(regs_ + offset)); }
  void Write(ULONG offset, ULONG value) {
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(regs_ + offset), value);
  }

  // Claims the interrupt when the device has a cause; acknowledges it once `acknowledgeAt` calls
  // have been made (0: never).
  static BOOLEAN Isr(PKINTERRUPT, PVOID context) {
    auto* self = static_cast<InterruptTest*>(context);
    ULONG causes = self->Read(TestPciDevice::kStatus);
    std::lock_guard<std::mutex> guard(self->log_.lock);
    ++self->log_.calls;
    self->log_.irql = KeGetCurrentIrql();
    self->log_.lockHeld = self->interruptLock_ != 0;
    if (!self->othersLockReleased_) self->log_.sawOthersLockReleased = false;
    if (self->acknowledgeAt_ != 0 && self->log_.calls >= self->acknowledgeAt_) self->Write(TestPciDevice::kStatus, causes);
    self->log_.changed.notify_all();
    return causes != 0 && self->claim_;
  }

  PUCHAR regs_ = nullptr;
  KSPIN_LOCK interruptLock_ = 0;
  PKINTERRUPT interrupt_ = nullptr;
  IsrLog log_;
  int acknowledgeAt_ = 1;
  bool claim_ = true;
  std::atomic<bool> othersLockReleased_{true};
};

TEST_F(InterruptTest, IsrRunsAtDeviceLevelUnderTheInterruptLock) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(log_.WaitForCalls(1));
  std::lock_guard<std::mutex> guard(log_.lock);
  EXPECT_EQ(log_.irql, resources_.interruptLevel);
  EXPECT_TRUE(log_.lockHeld);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(InterruptTest, LevelLineIsServedUntilTheDeviceDropsIt) {
  acknowledgeAt_ = 3;
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(log_.WaitForCalls(3));
  IoDisconnectInterrupt(interrupt_);  // waits for the delivery thread
  interrupt_ = nullptr;
  EXPECT_EQ(log_.Calls(), 3);
}

TEST_F(InterruptTest, LatchedLineIsServedOncePerEdge) {
  acknowledgeAt_ = 0;  // the line stays asserted: a level line would storm
  ASSERT_EQ(Connect(Latched), STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(log_.WaitForCalls(1));
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(log_.WaitForCalls(2));
  IoDisconnectInterrupt(interrupt_);
  interrupt_ = nullptr;
  EXPECT_EQ(log_.Calls(), 2);
}

TEST_F(InterruptTest, LineAssertedBeforeConnectIsServedAtConnect) {
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  EXPECT_TRUE(log_.WaitForCalls(1));
}

TEST_F(InterruptTest, UnclaimedLevelLineIsAStorm) {
  claim_ = false;
  acknowledgeAt_ = 0;
  ScopedVerifierCapture capture;
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(WaitForFailure(capture, "interrupt storm"));
  IoDisconnectInterrupt(interrupt_);
  interrupt_ = nullptr;
  EXPECT_EQ(log_.Calls(), 1);  // held off until the line drops
}

// The device drops its line before the ISR reads it (nothing to claim) and raises it again before
// the ISR returns: the new assertion is served, not reported as a storm.
TEST_F(InterruptTest, LineRaisedAgainWhileTheIsrFindsNothingIsServedAgain) {
  ScopedVerifierCapture capture;
  ASSERT_EQ(Connect(
                LevelSensitive, FALSE,
                [](PKINTERRUPT, PVOID context) -> BOOLEAN {
                  auto* self = static_cast<InterruptTest*>(context);
                  std::lock_guard<std::mutex> guard(self->log_.lock);
                  bool first = ++self->log_.calls == 1;
                  if (first) self->Write(TestPciDevice::kStatus, TestPciDevice::kCauseSoftware);
                  ULONG causes = self->Read(TestPciDevice::kStatus);
                  if (first) self->Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
                  self->Write(TestPciDevice::kStatus, causes);
                  self->log_.changed.notify_all();
                  return causes != 0;
                }),
            STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(log_.WaitForCalls(2));
  IoDisconnectInterrupt(interrupt_);
  interrupt_ = nullptr;
  EXPECT_EQ(log_.Calls(), 2);
  EXPECT_TRUE(capture.Failures().empty()) << capture.Failures().front();
}

// What the DPC that the ISR queues saw, and whether it queues itself again each time it runs.
struct DpcLog {
  KDPC dpc;
  std::atomic<bool> requeue{false};
  std::atomic<int> runs{0};
  std::thread::id isrThread, firstThread;
  KIRQL firstIrql = 0;
};

// A DPC that an ISR queues runs at DISPATCH_LEVEL on the interrupt's own thread once the ISR has
// returned, as it would on the processor the interrupt came to; one that queues itself again and
// again moves to the DPC thread and does not hold the vector's next interrupt off.
TEST_F(InterruptTest, DpcQueuedByTheIsrRunsAfterItOnItsThread) {
  static DpcLog dpcs;
  // The DPC thread starts with the first DPC queued and takes on whatever waits when it starts:
  // a DPC of no work starts it first and is through, so the ISR's DPC finds it waiting, idle.
  static KDPC warmUp;
  KeInitializeDpc(&warmUp, [](PKDPC, PVOID, PVOID, PVOID) {}, nullptr);
  KeInsertQueueDpc(&warmUp, nullptr, nullptr);
  KeFlushQueuedDpcs();
  KeInitializeDpc(
      &dpcs.dpc,
      [](PKDPC dpc, PVOID, PVOID, PVOID) {
        if (dpcs.runs++ == 0) {
          dpcs.firstThread = std::this_thread::get_id();
          dpcs.firstIrql = KeGetCurrentIrql();
        }
        if (dpcs.requeue) KeInsertQueueDpc(dpc, nullptr, nullptr);
      },
      nullptr);
  dpcs.requeue = true;
  ASSERT_EQ(Connect(
                LevelSensitive, FALSE,
                [](PKINTERRUPT, PVOID context) -> BOOLEAN {
                  auto* self = static_cast<InterruptTest*>(context);
                  ULONG causes = self->Read(TestPciDevice::kStatus);
                  self->Write(TestPciDevice::kStatus, causes);
                  std::lock_guard<std::mutex> guard(self->log_.lock);
                  if (++self->log_.calls == 1) dpcs.isrThread = std::this_thread::get_id();
                  KeInsertQueueDpc(&dpcs.dpc, nullptr, nullptr);
                  self->log_.changed.notify_all();
                  return causes != 0;
                }),
            STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  ASSERT_TRUE(log_.WaitForCalls(1));
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);
  EXPECT_TRUE(log_.WaitForCalls(2));
  dpcs.requeue = false;
  KeFlushQueuedDpcs();
  EXPECT_EQ(dpcs.firstThread, dpcs.isrThread);
  EXPECT_EQ(dpcs.firstIrql, DISPATCH_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(InterruptTest, SynchronizeExecutionAndTheSpinLockExcludeTheIsr) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  Write(TestPciDevice::kEnable, TestPciDevice::kCauseSoftware);

  struct Seen {
    KIRQL irql;
    bool lockHeld;
  } seen{};
  struct Context {
    InterruptTest* self;
    Seen* seen;
  } context{this, &seen};
  BOOLEAN result = KeSynchronizeExecution(
      interrupt_,
      [](PVOID c) -> BOOLEAN {
        auto* ctx = static_cast<Context*>(c);
        *ctx->seen = {KeGetCurrentIrql(), ctx->self->interruptLock_ != 0};
        return TRUE;
      },
      &context);
  EXPECT_TRUE(result);
  EXPECT_EQ(seen.irql, resources_.interruptLevel);
  EXPECT_TRUE(seen.lockHeld);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  KIRQL old = KeAcquireInterruptSpinLock(interrupt_);
  EXPECT_EQ(KeGetCurrentIrql(), resources_.interruptLevel);
  othersLockReleased_ = false;
  Write(TestPciDevice::kTrigger, TestPciDevice::kCauseSoftware);  // the ISR must wait for the lock
  othersLockReleased_ = true;
  KeReleaseInterruptSpinLock(interrupt_, old);
  EXPECT_EQ(KeGetCurrentIrql(), old);
  ASSERT_TRUE(log_.WaitForCalls(1));
  std::lock_guard<std::mutex> guard(log_.lock);
  EXPECT_TRUE(log_.sawOthersLockReleased);
}

TEST_F(InterruptTest, ConnectRefusesBadRequests) {
  PKINTERRUPT other = nullptr;
  const ULONG vector = resources_.interruptVector;
  const KIRQL level = resources_.interruptLevel;
  EXPECT_EQ(IoConnectInterrupt(&other, Isr, this, nullptr, 0x3, level, level, LevelSensitive, FALSE, 1, FALSE),
            STATUS_INVALID_PARAMETER);  // no device has that vector
  EXPECT_EQ(IoConnectInterrupt(&other, Isr, this, nullptr, vector, level, level - 1, LevelSensitive, FALSE, 1, FALSE),
            STATUS_INVALID_PARAMETER);  // synchronize IRQL below the device's
  EXPECT_EQ(IoConnectInterrupt(&other, Isr, this, nullptr, vector, level, level, LevelSensitive, FALSE, 0, FALSE),
            STATUS_INVALID_PARAMETER);  // no processor
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  EXPECT_EQ(IoConnectInterrupt(&other, Isr, this, nullptr, vector, level, level, LevelSensitive, TRUE, 1, FALSE),
            STATUS_INVALID_PARAMETER);  // the vector is taken without sharing
  EXPECT_EQ(other, nullptr);
}

TEST_F(InterruptTest, MisuseOfAnInterruptObjectIsCaught) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  PKINTERRUPT gone = interrupt_;
  IoDisconnectInterrupt(interrupt_);
  interrupt_ = nullptr;
  ScopedVerifierCapture capture;
  IoDisconnectInterrupt(gone);
  EXPECT_FALSE(KeSynchronizeExecution(gone, [](PVOID) -> BOOLEAN { return TRUE; }, nullptr));
  EXPECT_EQ(capture.Failures().size(), 2u);
  EXPECT_TRUE(capture.Saw("not connected"));

  capture.Clear();
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_EQ(Connect(LevelSensitive), STATUS_INVALID_DEVICE_STATE);
  KeLowerIrql(old);
  EXPECT_TRUE(capture.Saw("IoConnectInterrupt at DISPATCH_LEVEL"));
}

}  // namespace
}  // namespace platform::hal::testing
