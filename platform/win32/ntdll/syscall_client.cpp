#include "syscall_client.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "../../base/call_slot.h"
#include "../../base/descriptor_message.h"
#include "call_slot_claims.h"

namespace platform::ntdll {
namespace {

using syscall_wire::Number;
using syscall_wire::Reply;
using syscall_wire::Request;

// ExitThread unwinds the thread's own stack to its start.
struct ThreadExit {
  int32_t status;
};

void SayThreadEnded(int32_t status);

// How often a call that waits in its slot looks whether the kernel is still there.
constexpr int64_t kKernelCheckNanoseconds = 1000000000;

// The calling thread's connection, and its call slot when the kernel took one (its calls are
// made there then, the connection carrying only descriptors and its end). A thread the program
// did not start with CreateThread (one a library started on its own) connects at its first
// system call and says it has ended when it goes.
struct ThreadConnection {
  int fd = -1;
  CallSlot* slot = nullptr;
  ~ThreadConnection() {
    if (fd >= 0) SayThreadEnded(0);
  }
};
thread_local ThreadConnection connection;
std::mutex controlLock;  // one request at a time on the control connection

[[noreturn]] void KernelGone(const char* what) {
  std::fprintf(stderr, "program %d: the kernel connection failed (%s): ending\n", getpid(), what);
  _exit(0xC000013A & 0xFF);
}

bool SendAll(int socket, const void* data, size_t length, int descriptor) {
  return SendWithDescriptor(socket, data, length, descriptor);
}

// The reply, and the descriptor that came with it into `descriptor` (-1 when none did); one that
// comes to a caller that wants none is closed.
bool ReceiveReply(int socket, Reply* reply, int* descriptor = nullptr) {
  return ReceiveWithDescriptor(socket, reply, sizeof *reply, descriptor) == static_cast<ssize_t>(sizeof *reply);
}

// A slot claimed for a thread that joins the kernel, kept or given up as the kernel's reply says.
class SlotClaim {
 public:
  SlotClaim() : index_(CallSlotClaims::Claim()) {}
  ~SlotClaim() {
    if (slot_ == nullptr) CallSlotClaims::GiveUp(index_);
  }
  uint64_t Index() const { return index_; }
  // The slot the thread calls in (null: on its connection).
  CallSlot* Settle(const Reply& reply) {
    if (reply.status >= 0 && (reply.reserved & syscall_wire::kCallsThroughSlot) != 0) slot_ = CallSlotClaims::Slot(index_);
    return slot_;
  }

 private:
  uint32_t index_;
  CallSlot* slot_ = nullptr;
};

// Makes a connection for the thread `threadId` and hands its kernel end to the kernel; returns
// the program's end (or -1), and the thread object's handle when one is wanted, and its slot.
int ConnectThread(uint64_t threadId, bool wantHandle, void** handle, CallSlot** slot, int32_t* status) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    *status = static_cast<int32_t>(0xC000009Au);  // STATUS_INSUFFICIENT_RESOURCES
    return -1;
  }
  Request request{};
  request.number = Number::ThreadConnect;
  request.args[0] = threadId;
  request.args[1] = wantHandle ? 1 : 0;
  SlotClaim claim;
  request.args[2] = claim.Index();
  Reply reply{};
  {
    std::lock_guard<std::mutex> guard(controlLock);
    if (!SendAll(syscall_wire::kControlDescriptor, &request, sizeof request, ends[1]) ||
        !ReceiveReply(syscall_wire::kControlDescriptor, &reply))
      KernelGone("control connection");
  }
  close(ends[1]);
  *status = reply.status;
  if (reply.status < 0) {
    close(ends[0]);
    return -1;
  }
  if (handle != nullptr) *handle = reinterpret_cast<void*>(static_cast<uintptr_t>(reply.value));
  *slot = claim.Settle(reply);
  return ends[0];
}

uint64_t OwnThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// Hands the request to the kernel: in the slot, or on the connection.
bool Post(const Request& request) {
  if (connection.slot == nullptr) return SendAll(connection.fd, &request, sizeof request, -1);
  std::memcpy(connection.slot->request, &request, sizeof request);
  PassCallTurn(connection.slot, kCallRequested, kServerSleeps);
  return true;
}

bool KernelStillThere(void* fd) {
  pollfd state{*static_cast<int*>(fd), POLLRDHUP, 0};
  return poll(&state, 1, 0) == 0 || (state.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) == 0;
}

// The reply to the request just posted, and the descriptor it brings.
bool AwaitReply(Reply* reply, int* descriptor) {
  if (connection.slot == nullptr) return ReceiveReply(connection.fd, reply, descriptor);
  if (!AwaitCallTurn(connection.slot, kCallAnswered, kCallerSleeps, CallTurnSpinNanoseconds(), kKernelCheckNanoseconds,
                     KernelStillThere, &connection.fd))
    return false;
  std::memcpy(reply, connection.slot->answer, sizeof *reply);
  if ((reply->reserved & syscall_wire::kDescriptorOnConnection) != 0) {
    Reply withDescriptor{};
    if (!ReceiveReply(connection.fd, &withDescriptor, descriptor)) return false;
  } else if (descriptor != nullptr) {
    *descriptor = -1;
  }
  reply->reserved &= ~syscall_wire::kDescriptorOnConnection;
  return true;
}

void SayThreadEnded(int32_t status) {
  Request request{};
  request.number = Number::ThreadExit;
  request.args[0] = static_cast<uint32_t>(status);
  Post(request);
  close(connection.fd);
  connection.fd = -1;
  connection.slot = nullptr;
}

// A new thread's connection and slot, from the thread that started it.
struct Joined {
  int fd = -1;
  CallSlot* slot = nullptr;
};

void RunThread(ThreadStart start, void* argument, std::shared_future<Joined> joined) {
  connection.fd = joined.get().fd;
  connection.slot = joined.get().slot;
  if (connection.fd < 0) return;
  int32_t status = 0;
  try {
    status = static_cast<int32_t>(start(argument));
  } catch (const ThreadExit& exit) {
    status = exit.status;
  }
  SayThreadEnded(status);
}

// Makes the call slots and hands them to the kernel; without them every thread calls on its
// connection.
void ShareCallSlots() {
  const int descriptor = CallSlotClaims::Make();
  if (descriptor < 0) return;
  Request request{};
  request.number = Number::CallSlots;
  Reply reply{};
  {
    std::lock_guard<std::mutex> guard(controlLock);
    if (!SendAll(syscall_wire::kControlDescriptor, &request, sizeof request, descriptor) ||
        !ReceiveReply(syscall_wire::kControlDescriptor, &reply))
      KernelGone("control connection");
  }
  close(descriptor);
  if (reply.status < 0) CallSlotClaims::Abandon();
}

}  // namespace

bool ConnectMainThread() {
  ShareCallSlots();
  int32_t status = 0;
  connection.fd = ConnectThread(OwnThreadId(), false, nullptr, &connection.slot, &status);
  return connection.fd >= 0;
}

Reply Exchange(const Request& request, int* descriptor) {
  if (connection.fd < 0) {
    int32_t status = 0;
    connection.fd = ConnectThread(OwnThreadId(), false, nullptr, &connection.slot, &status);
    if (connection.fd < 0) KernelGone("the kernel refused a thread's connection");
  }
  Reply reply{};
  if (!Post(request) || !AwaitReply(&reply, descriptor)) KernelGone("a system call");
  return reply;
}

int32_t ExchangeForDescriptor(const Request& request, int* into) {
  int descriptor = -1;
  const Reply reply = Exchange(request, &descriptor);
  if (reply.status == 0 && into != nullptr) {
    *into = descriptor;
  } else if (descriptor >= 0) {
    close(descriptor);
  }
  return reply.status;
}

// The id of a thread that has been made and has not ended, without waiting for it to run: the
// threads library keeps the id the host kernel gave the thread when it made it, and hands it out
// encoded in the thread's processor-time clock (the host kernel's per-thread clock ids are the
// bitwise complement of the thread id, shifted left by three, below it the clock's kind). 0 when
// there is none.
uint64_t IdOfMadeThread(std::thread& thread) {
  clockid_t clock = 0;
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
  const pid_t id = ~(clock >> 3);
  return id > 0 ? static_cast<uint64_t>(id) : 0;
}

int32_t StartThread(ThreadStart start, void* argument, void** handle, uint64_t* threadId) {
  std::promise<Joined> connected;
  std::shared_future<Joined> joined = connected.get_future().share();
  std::thread thread;
  try {
    thread = std::thread(RunThread, start, argument, joined);
  } catch (const std::system_error&) {
    return static_cast<int32_t>(0xC000009Au);
  }
  // The new thread waits for its connection: it cannot have ended yet.
  const uint64_t id = IdOfMadeThread(thread);
  thread.detach();
  if (id == 0) {
    connected.set_value(Joined{});
    return static_cast<int32_t>(0xC000009Au);
  }
  // One call of this thread's own: the kernel makes the new thread's connection and its serving
  // thread, and hands back the program's end of it with the thread object's handle.
  Request request{};
  request.number = Number::ThreadCreate;
  request.args[0] = id;
  request.args[1] = 1;
  SlotClaim claim;
  request.args[2] = claim.Index();
  int descriptor = -1;
  const Reply reply = Exchange(request, &descriptor);
  if (reply.status < 0 || descriptor < 0) {
    if (descriptor >= 0) close(descriptor);
    connected.set_value(Joined{});
    return reply.status < 0 ? reply.status : static_cast<int32_t>(0xC000009Au);
  }
  *handle = reinterpret_cast<void*>(static_cast<uintptr_t>(reply.value));
  if (threadId != nullptr) *threadId = id;
  connected.set_value(Joined{descriptor, claim.Settle(reply)});
  return reply.status;
}

void ExitThisThread(int32_t exitStatus) { throw ThreadExit{exitStatus}; }

int32_t ShareMemoryWithKernel(int descriptor, uint64_t address, uint64_t length) {
  Request request{};
  request.number = Number::ShareMemory;
  request.args[0] = address;
  request.args[1] = length;
  Reply reply{};
  std::lock_guard<std::mutex> guard(controlLock);
  if (!SendAll(syscall_wire::kControlDescriptor, &request, sizeof request, descriptor) ||
      !ReceiveReply(syscall_wire::kControlDescriptor, &reply))
    KernelGone("control connection");
  return reply.status;
}

void ReportLoaded(int32_t status) {
  Request request{};
  request.number = Number::ProcessLoaded;
  request.args[0] = static_cast<uint32_t>(status);
  Exchange(request);
}

}  // namespace platform::ntdll
