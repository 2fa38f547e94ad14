#include "interrupt_control.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../base/verifier.h"
#include "../kernel/dpc_control.h"
#include "../kernel/spin_lock_control.h"
#include "hex_text.h"
#include "../kernel/irql_control.h"

struct _KINTERRUPT {
  PKSERVICE_ROUTINE serviceRoutine;
  PVOID serviceContext;
  PKSPIN_LOCK lock;  // the caller's, or ownLock
  KSPIN_LOCK ownLock;
  ULONG vector;
  KIRQL irql;
  KIRQL synchronizeIrql;
  KINTERRUPT_MODE mode;
  BOOLEAN shared;
};

namespace platform::hal {
namespace {

// One vector: its line's state, the interrupt objects connected to it and the thread that serves
// them.
class InterruptVector final : public InterruptLine {
 public:
  explicit InterruptVector(ULONG vector) : vector_(vector) {}

  void Raise() override {
    std::lock_guard<std::mutex> guard(lock_);
    asserted_ = true;
    ++assertions_;
    edgePending_ = !connected_.empty();
    changed_.notify_all();
  }

  void Lower() override {
    std::lock_guard<std::mutex> guard(lock_);
    asserted_ = false;
    storming_ = false;
  }

  NTSTATUS Connect(PKINTERRUPT interrupt) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!connected_.empty()) {
      PKINTERRUPT first = connected_.front();
      if (!first->shared || !interrupt->shared || first->mode != interrupt->mode) return STATUS_INVALID_PARAMETER;
    }
    connected_.push_back(interrupt);
    if (!server_.joinable()) {
      stopping_ = false;
      server_ = std::thread([this] { Serve(); });
    }
    changed_.notify_all();
    return STATUS_SUCCESS;
  }

  // Takes the interrupt off the vector once its ISR is not running; stops the thread when it was
  // the last one.
  void Disconnect(PKINTERRUPT interrupt) {
    std::thread finished;
    {
      std::unique_lock<std::mutex> guard(lock_);
      connected_.erase(std::find(connected_.begin(), connected_.end(), interrupt));
      served_.wait(guard, [&] { return running_ != interrupt; });
      if (connected_.empty()) {
        stopping_ = true;
        changed_.notify_all();
        finished = std::move(server_);
      }
    }
    if (finished.joinable()) finished.join();
  }

  bool OnServerThread() const { return server_.get_id() == std::this_thread::get_id(); }

 private:
  bool Due() const {
    if (connected_.empty()) return false;
    if (connected_.front()->mode == Latched) return edgePending_;
    return asserted_ && !storming_;
  }

  void Serve() {
    platform::kernel::RunDpcsAfterInterrupts();
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return stopping_ || Due(); });
      if (stopping_) return;
      edgePending_ = false;
      uint64_t assertionsBefore = assertions_;
      bool claimed = false;
      for (size_t i = 0; i < connected_.size() && !claimed; ++i) {
        running_ = connected_[i];
        guard.unlock();
        claimed = RunServiceRoutine(running_);
        guard.lock();
        running_ = nullptr;
        served_.notify_all();
      }
      // The line asserted anew while the routines ran (it dropped before one read its device and
      // rose again after): that is a new interrupt to serve, not one nobody claims.
      bool assertedAnew = assertions_ != assertionsBefore;
      if (!claimed && asserted_ && !assertedAnew && !connected_.empty() &&
          connected_.front()->mode == LevelSensitive) {
        storming_ = true;
        guard.unlock();
        VerifierFail("interrupt storm on vector " + HexText(vector_) +
                     ": the level-sensitive line stays asserted and no interrupt service routine claimed it");
        guard.lock();
      }
      guard.unlock();
      platform::kernel::RunDpcsQueuedByInterrupt();
      guard.lock();
    }
  }

  static bool RunServiceRoutine(PKINTERRUPT interrupt) {
    platform::kernel::SetCurrentIrql(interrupt->synchronizeIrql);
    if (!platform::kernel::AcquireSpinLockWord(interrupt->lock, "interrupt service routine")) {
      platform::kernel::SetCurrentIrql(PASSIVE_LEVEL);
      return false;
    }
    BOOLEAN claimed = platform::kernel::CallCheckingIrql(
        "interrupt service routine", [&] { return interrupt->serviceRoutine(interrupt, interrupt->serviceContext); });
    platform::kernel::ReleaseSpinLockWord(interrupt->lock, "interrupt service routine");
    platform::kernel::SetCurrentIrql(PASSIVE_LEVEL);
    return claimed != FALSE;
  }

  const ULONG vector_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable served_;
  bool asserted_ = false;
  uint64_t assertions_ = 0;  // raises of the line so far
  bool edgePending_ = false;
  bool storming_ = false;
  bool stopping_ = false;
  std::vector<PKINTERRUPT> connected_;
  PKINTERRUPT running_ = nullptr;
  std::thread server_;
};

struct InterruptState {
  std::mutex lock;
  std::map<ULONG, InterruptVector*> vectors;  // never destroyed: models keep their lines
  std::set<PKINTERRUPT> connected;
};

InterruptState& TheInterruptState() {
  static InterruptState* state = new InterruptState;
  return *state;
}

InterruptVector* FindVector(ULONG vector) {
  InterruptState& s = TheInterruptState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.vectors.find(vector);
  return it == s.vectors.end() ? nullptr : it->second;
}

bool IsConnected(PKINTERRUPT interrupt, const char* what) {
  InterruptState& s = TheInterruptState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (interrupt != nullptr && s.connected.count(interrupt) != 0) return true;
  }
  VerifierFail(std::string(what) + " with an interrupt object that is not connected");
  return false;
}

// Raises to the interrupt's synchronize IRQL and takes its lock, as the ISR holds them.
bool EnterInterruptLock(PKINTERRUPT interrupt, PKIRQL oldIrql, const char* what) {
  if (platform::kernel::IrqlAbove(interrupt->synchronizeIrql, what)) return false;
  KeRaiseIrql(interrupt->synchronizeIrql, oldIrql);
  if (platform::kernel::AcquireSpinLockWord(interrupt->lock, what)) return true;
  KeLowerIrql(*oldIrql);
  return false;
}

void LeaveInterruptLock(PKINTERRUPT interrupt, KIRQL oldIrql, const char* what) {
  platform::kernel::ReleaseSpinLockWord(interrupt->lock, what);
  KeLowerIrql(oldIrql);
}

}  // namespace

InterruptLine& InterruptLineOfVector(ULONG vector) {
  InterruptState& s = TheInterruptState();
  std::lock_guard<std::mutex> guard(s.lock);
  InterruptVector*& entry = s.vectors[vector];
  if (entry == nullptr) entry = new InterruptVector(vector);
  return *entry;
}

}  // namespace platform::hal

using platform::hal::EnterInterruptLock;
using platform::hal::IsConnected;
using platform::hal::LeaveInterruptLock;

extern "C" NTSTATUS NTAPI IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine,
                                             PVOID ServiceContext, PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql,
                                             KIRQL SynchronizeIrql, KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector,
                                             KAFFINITY ProcessorEnableMask, BOOLEAN /*FloatingSave*/) {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "IoConnectInterrupt")) return STATUS_INVALID_DEVICE_STATE;
  if (InterruptObject == nullptr || ServiceRoutine == nullptr || SynchronizeIrql < Irql ||
      Irql <= DISPATCH_LEVEL || ProcessorEnableMask == 0)
    return STATUS_INVALID_PARAMETER;
  platform::hal::InterruptVector* vector = platform::hal::FindVector(Vector);
  if (vector == nullptr) return STATUS_INVALID_PARAMETER;
  auto interrupt = std::make_unique<_KINTERRUPT>();
  *interrupt = _KINTERRUPT{ServiceRoutine, ServiceContext, nullptr, 0, Vector, Irql, SynchronizeIrql,
                           InterruptMode, ShareVector};
  interrupt->lock = SpinLock != nullptr ? SpinLock : &interrupt->ownLock;
  {
    auto& s = platform::hal::TheInterruptState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.connected.insert(interrupt.get());
  }
  NTSTATUS status = vector->Connect(interrupt.get());
  if (!NT_SUCCESS(status)) {
    auto& s = platform::hal::TheInterruptState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.connected.erase(interrupt.get());
    return status;
  }
  *InterruptObject = interrupt.release();
  return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDisconnectInterrupt(PKINTERRUPT InterruptObject) {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "IoDisconnectInterrupt")) return;
  if (!IsConnected(InterruptObject, "IoDisconnectInterrupt")) return;
  platform::hal::InterruptVector* vector = platform::hal::FindVector(InterruptObject->vector);
  if (vector->OnServerThread()) {
    platform::VerifierFail("IoDisconnectInterrupt called from an interrupt service routine");
    return;
  }
  {
    auto& s = platform::hal::TheInterruptState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.connected.erase(InterruptObject);
  }
  vector->Disconnect(InterruptObject);
  delete InterruptObject;
}

extern "C" BOOLEAN NTAPI KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                                                PVOID SynchronizeContext) {
  if (!IsConnected(Interrupt, "KeSynchronizeExecution")) return FALSE;
  KIRQL old = PASSIVE_LEVEL;
  if (!EnterInterruptLock(Interrupt, &old, "KeSynchronizeExecution")) return FALSE;
  BOOLEAN result = platform::kernel::CallCheckingIrql("synchronize routine",
                                                      [&] { return SynchronizeRoutine(SynchronizeContext); });
  LeaveInterruptLock(Interrupt, old, "KeSynchronizeExecution");
  return result;
}

extern "C" KIRQL NTAPI KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt) {
  KIRQL old = KeGetCurrentIrql();
  if (IsConnected(Interrupt, "KeAcquireInterruptSpinLock"))
    EnterInterruptLock(Interrupt, &old, "KeAcquireInterruptSpinLock");
  return old;
}

extern "C" VOID NTAPI KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql) {
  if (IsConnected(Interrupt, "KeReleaseInterruptSpinLock"))
    LeaveInterruptLock(Interrupt, OldIrql, "KeReleaseInterruptSpinLock");
}
