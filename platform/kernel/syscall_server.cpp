#include "syscall_server.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../base/access_mask.h"
#include "../base/descriptor_message.h"
#include "../base/platform_clock.h"
#include "../base/verifier.h"
#include "dispatcher_control.h"
#include "object_manager_control.h"
#include "program_call_slots.h"
#include "program_shared_memory.h"
#include "sync_syscalls.h"
#include "syscall_adapter.h"
#include "system_thread_control.h"
#include "user_process_control.h"

namespace platform::kernel {
namespace {

using syscall_wire::Number;
using syscall_wire::Reply;
using syscall_wire::Request;

// How long a program may take to load its image before NtCreateUserProcess gives up on it: real
// time, since loading is the host's work (a sanitizer build on a busy machine takes seconds), not
// the computer's, whose clock may run many times faster.
std::atomic<int64_t> loadWaitMs{60000};

constexpr NTSTATUS kProcessIsTerminating = static_cast<NTSTATUS>(0xC000010Au);  // STATUS_PROCESS_IS_TERMINATING

struct SyscallFamilies {
  std::mutex lock;
  std::vector<void (*)(SyscallTable&)> added;
  bool tableBuilt = false;
};

SyscallFamilies& Families() {
  static SyscallFamilies* families = new SyscallFamilies();
  return *families;
}

const SyscallTable& Table() {
  static const SyscallTable table = [] {
    SyscallTable t;
    SyscallFamilies& families = Families();
    std::lock_guard<std::mutex> guard(families.lock);
    for (auto add : families.added) add(t);
    families.tableBuilt = true;
    AddFileSyscalls(t);
    AddSynchronizationSyscalls(t);
    AddRegistrySyscalls(t);
    AddPlugPlaySyscalls(t);
    AddProcessSyscalls(t);
    AddPowerSyscalls(t);
    AddTokenSyscalls(t);
    AddSectionSyscalls(t);
    return t;
  }();
  return table;
}

// A request and the descriptor that came with it (-1 when none did). False at the end of the
// connection.
bool Receive(int connection, Request* request, int* descriptor) {
  ssize_t received = ReceiveWithDescriptor(connection, request, sizeof(Request), descriptor);
  if (received == static_cast<ssize_t>(sizeof(Request))) return true;
  // A short request is the end: what came with it goes.
  if (*descriptor >= 0) close(*descriptor);
  *descriptor = -1;
  return false;
}

// Sends a reply that is only a status (the control connection's).
bool Answer(int connection, NTSTATUS status) {
  Reply reply{status, 0, 0};
  return SendWithDescriptor(connection, &reply, sizeof reply, -1);
}

// What the call a kernel thread serves now hands its caller besides its status.
thread_local CallerExtras callerExtras;

NTSTATUS StatusOfLinuxEnd(int waitStatus, int* signal) {
  *signal = 0;
  if (WIFEXITED(waitStatus)) return static_cast<NTSTATUS>(WEXITSTATUS(waitStatus));
  if (!WIFSIGNALED(waitStatus)) return STATUS_UNSUCCESSFUL;
  *signal = WTERMSIG(waitStatus);
  switch (*signal) {
    case SIGSEGV:
    case SIGBUS:
      return STATUS_ACCESS_VIOLATION;
    case SIGILL:
      return static_cast<NTSTATUS>(0xC000001Du);  // STATUS_ILLEGAL_INSTRUCTION
    case SIGFPE:
      return static_cast<NTSTATUS>(0xC0000094u);  // STATUS_INTEGER_DIVIDE_BY_ZERO
    case SIGABRT:
      return 3;  // what abort() leaves on Windows
    default:
      return static_cast<NTSTATUS>(0xC000013Au);  // STATUS_CONTROL_C_EXIT
  }
}

class ProgramServer;

struct ServerRegistry {
  std::mutex lock;
  std::condition_variable changed;
  std::map<pid_t, std::shared_ptr<ProgramServer>> running;
  ProgramLauncher launcher;
  ProgramEndObserver endObserver;
};

ServerRegistry& Servers() {
  static ServerRegistry* registry = new ServerRegistry();
  return *registry;
}

// Serves one program process: its control connection on a thread of its own, and each program
// thread's connection on a kernel user-mode thread.
class ProgramServer : public std::enable_shared_from_this<ProgramServer> {
 public:
  ProgramServer(PEPROCESS process, int control) : process_(process), control_(control) {}
  ~ProgramServer() {
    close(control_);
    if (firstThread_ != nullptr) DereferenceThreadObject(firstThread_);
    ObfDereferenceObject(process_);
  }

  void Start() {
    control_thread_ = std::thread([self = shared_from_this()] { self->ServeControl(); });
    control_thread_.detach();
  }

  // Waits until the program says its image has loaded, or its process has gone.
  NTSTATUS AwaitLoad(PETHREAD* firstThread) {
    std::unique_lock<std::mutex> guard(lock_);
    bool decided = changed_.wait_for(guard, std::chrono::milliseconds(loadWaitMs.load()),
                                     [&] { return loaded_ || gone_; });
    if (!decided) return STATUS_IO_TIMEOUT;
    if (!loaded_) return NT_SUCCESS(loadStatus_) ? STATUS_INVALID_IMAGE_FORMAT : loadStatus_;
    if (!NT_SUCCESS(loadStatus_)) return loadStatus_;
    if (firstThread != nullptr) {
      ReferenceThreadObject(firstThread_);
      *firstThread = firstThread_;
    }
    return STATUS_SUCCESS;
  }

  PEPROCESS Process() const { return process_; }

 private:
  struct ThreadStart {
    std::shared_ptr<ProgramServer> server;
    int connection;
    HANDLE threadId;
    CallSlot* slot;  // where the thread makes its calls (null: on its connection)
    std::promise<void> registered;  // the control thread has entered the thread in the server
  };

  static DWORD WINAPI ServeThreadEntry(PVOID argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    start->registered.get_future().wait();
    return static_cast<DWORD>(start->server->ServeThread(start->connection, start->slot));
  }

  // What one of a thread's requests came to: an answer, with a descriptor (-1: none) that the
  // server closes once it has gone, or the end of the thread's calls.
  struct Served {
    bool ended = false;
    NTSTATUS exitStatus = STATUS_PENDING;
    Reply reply{};
    int descriptor = -1;
  };

  // Where a serving thread takes its thread's requests from and puts the answers: the thread's
  // call slot when it holds one, its connection otherwise. A reply's descriptor always goes on
  // the connection.
  class ThreadCalls {
   public:
    ThreadCalls(int connection, CallSlot* slot, ProgramCallSlots& slots)
        : connection_(connection), slot_(slot), slots_(slots) {}

    // The next request; false at the end of the calls.
    bool Next(Request* request) {
      int descriptor = -1;
      if (slot_ == nullptr) {
        if (!Receive(connection_, request, &descriptor)) return false;
        if (descriptor >= 0) close(descriptor);  // only the control connection carries descriptors
        return true;
      }
      if (!AwaitCallTurn(slot_, kCallRequested, kServerSleeps, CallTurnSpinNanoseconds(), 0, StillOpen, &slots_))
        return false;
      std::memcpy(request, slot_->request, sizeof *request);  // once: the program may change it
      return true;
    }

    // A wait call in a slot is answered by whoever satisfies it (EarlyWaitAnswer); false for the
    // calls that are not, and on a connection.
    bool ArmEarlyAnswer(const Request& request) {
      if (slot_ == nullptr ||
          (request.number != Number::NtWaitForSingleObject && request.number != Number::NtWaitForMultipleObjects))
        return false;
      early_.posted = false;
      ArmEarlyWaitAnswer(&early_);
      return true;
    }
    // Disarms what ArmEarlyAnswer armed: true when the call has been answered already.
    bool TakeEarlyAnswer() {
      ArmEarlyWaitAnswer(nullptr);
      return early_.posted;
    }

    bool Answer(Reply reply, int descriptor) {
      if (slot_ == nullptr) return SendWithDescriptor(connection_, &reply, sizeof reply, descriptor);
      if (descriptor >= 0) {
        reply.reserved |= syscall_wire::kDescriptorOnConnection;
        if (!SendWithDescriptor(connection_, &reply, sizeof reply, descriptor)) return false;
      }
      std::memcpy(slot_->answer, &reply, sizeof reply);
      PassCallTurn(slot_, kCallAnswered, kCallerSleeps);
      return true;
    }

   private:
    struct SlotWaitAnswer : EarlyWaitAnswer {
      CallSlot* slot = nullptr;
    };

    static bool StillOpen(void* slots) { return !static_cast<ProgramCallSlots*>(slots)->Closing(); }
    static void PostWaitStatus(EarlyWaitAnswer* answer, NTSTATUS status) {
      CallSlot* slot = static_cast<SlotWaitAnswer*>(answer)->slot;
      const Reply reply{status, 0, 0};
      std::memcpy(slot->answer, &reply, sizeof reply);
      PassCallTurn(slot, kCallAnswered, kCallerSleeps);
    }

    int connection_;
    CallSlot* slot_;
    ProgramCallSlots& slots_;
    SlotWaitAnswer early_ = [this] {
      SlotWaitAnswer answer;
      answer.post = PostWaitStatus;
      answer.slot = slot_;
      return answer;
    }();
  };

  NTSTATUS ServeThread(int connection, CallSlot* slot) {
    ActForProcess(process_);
    CallerMemory caller(LinuxProcessOf(process_), shared_);
    ThreadCalls calls(connection, slot, *callSlots_);
    NTSTATUS exitStatus = STATUS_PENDING;
    Request request{};
    while (calls.Next(&request)) {
      const bool armed = calls.ArmEarlyAnswer(request);
      Served served = Serve(caller, request);
      if (armed && calls.TakeEarlyAnswer()) continue;
      if (served.ended) {
        exitStatus = served.exitStatus;
        break;
      }
      bool answered = calls.Answer(served.reply, served.descriptor);
      if (served.descriptor >= 0) close(served.descriptor);
      if (!answered) break;
    }
    callSlots_->Release(slot);
    close(connection);
    if (exitStatus == STATUS_PENDING) exitStatus = ExitStatusOf(process_);
    if (exitStatus == STATUS_PENDING) exitStatus = STATUS_THREAD_IS_TERMINATING;
    ActForProcess(nullptr);
    return exitStatus;
  }

  Served Serve(const CallerMemory& caller, const Request& request) {
    Served served;
    switch (request.number) {
      case Number::ThreadExit:
        served.ended = true;
        served.exitStatus = static_cast<NTSTATUS>(request.args[0]);
        return served;
      case Number::ThreadCreate:
        return CreateThreadFor(request);
      case Number::ProcessLoaded:
        MarkLoaded(static_cast<NTSTATUS>(request.args[0]));
        served.reply.status = STATUS_SUCCESS;
        return served;
      default:
        break;
    }
    SyscallArguments args;
    std::memcpy(args.data(), request.args, sizeof request.args);
    SyscallAdapter adapter = Table().Find(request.number);
    const NTSTATUS status = adapter != nullptr ? adapter(caller, args) : STATUS_NOT_IMPLEMENTED;
    CallerExtras extras = TakeCallerExtras();
    served.reply = Reply{status, 0, extras.value};
    if (NT_SUCCESS(status)) {
      served.descriptor = extras.descriptor;
    } else if (extras.descriptor >= 0) {
      close(extras.descriptor);
    }
    return served;
  }

  // A new thread of the program: its connection `connection`, served from now on by a kernel
  // thread that carries the program thread's id, in the call slot `slotIndex` when the program
  // claimed one for it and the kernel can take it (`*throughSlot` says). The first thread is the
  // program's main thread, whose object NtCreateUserProcess hands to the program's creator.
  // `handle` (optional) gets a handle of the thread's object. The connection is the server's
  // even when this fails.
  NTSTATUS AddThread(int connection, HANDLE threadId, uint64_t slotIndex, HANDLE* handle, bool* throughSlot) {
    CallSlot* slot = callSlots_->Bind(slotIndex);
    *throughSlot = slot != nullptr;
    auto* start = new ThreadStart{shared_from_this(), connection, threadId, slot, {}};
    PETHREAD thread = nullptr;
    NTSTATUS status = StartUserThreadFor(threadId, ServeThreadEntry, start, &thread);
    if (!NT_SUCCESS(status)) {
      delete start;
      callSlots_->Unbind(slot);
      *throughSlot = false;
      close(connection);
      return status;
    }
    bool stopping = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Once the process's end has begun no thread joins it: the kernel thread sees its
      // connection (or its slot) end and goes.
      stopping = stopping_;
      if (!stopping) {
        ReferenceThreadObject(thread);
        threads_.push_back(thread);
        if (firstThread_ == nullptr) {
          ReferenceThreadObject(thread);
          firstThread_ = thread;
        }
      }
    }
    if (stopping) shutdown(connection, SHUT_RDWR);
    start->registered.set_value();  // the thread may serve (and end) from here on
    if (stopping) {
      DereferenceThreadObject(thread);
      return kProcessIsTerminating;
    }
    if (handle != nullptr) return InsertUserThreadHandle(thread, THREAD_ALL_ACCESS, handle);
    DereferenceThreadObject(thread);
    return STATUS_SUCCESS;
  }

  // The reply to a thread's joining: the handle, and whether its calls go through its slot.
  static Reply JoinedReply(NTSTATUS status, HANDLE handle, bool throughSlot) {
    return Reply{status, throughSlot && NT_SUCCESS(status) ? syscall_wire::kCallsThroughSlot : 0u,
                 reinterpret_cast<uint64_t>(handle)};
  }

  // A thread that has no connection yet brings its own (the main thread, a thread a library
  // started on its own).
  void ConnectThread(const Request& request, int connection) {
    HANDLE handle = nullptr;
    bool throughSlot = false;
    NTSTATUS status = AddThread(connection, reinterpret_cast<HANDLE>(request.args[0]), request.args[2],
                                request.args[1] != 0 ? &handle : nullptr, &throughSlot);
    const Reply reply = JoinedReply(status, handle, throughSlot);
    SendWithDescriptor(control_, &reply, sizeof reply, -1);
  }

  // A thread starts another (CreateThread): the kernel makes the new thread's connection and
  // hands the program its end, all in the starting thread's own call.
  Served CreateThreadFor(const Request& request) {
    Served served;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      served.reply.status = STATUS_INSUFFICIENT_RESOURCES;
      return served;
    }
    HANDLE handle = nullptr;
    bool throughSlot = false;
    NTSTATUS status = AddThread(ends[0], reinterpret_cast<HANDLE>(request.args[0]), request.args[2],
                                request.args[1] != 0 ? &handle : nullptr, &throughSlot);
    served.reply = JoinedReply(status, handle, throughSlot);
    if (NT_SUCCESS(status)) {
      served.descriptor = ends[1];
    } else {
      close(ends[1]);
    }
    return served;
  }

  void ServeControl() {
    ActForProcess(process_);
    Request request{};
    int descriptor = -1;
    while (Receive(control_, &request, &descriptor)) {
      if (request.number == Number::ThreadConnect && descriptor >= 0) {
        ConnectThread(request, descriptor);
        continue;
      }
      if (request.number == Number::CallSlots && descriptor >= 0) {
        NTSTATUS status = callSlots_->Adopt(descriptor);
        close(descriptor);
        Answer(control_, status);
        continue;
      }
      if (request.number == Number::ShareMemory && descriptor >= 0) {
        NTSTATUS status = shared_->Adopt(descriptor, request.args[0], request.args[1]);
        close(descriptor);
        Answer(control_, status);
        continue;
      }
      if (descriptor >= 0) close(descriptor);
      Answer(control_, STATUS_INVALID_PARAMETER);
    }
    EndAfterExit();
    ActForProcess(nullptr);
  }

  // The program's Linux process has gone (its control connection closed with it).
  void EndAfterExit() {
    int waitStatus = 0;
    pid_t pid = LinuxProcessOf(process_);
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    ProgramEnd end;
    end.pid = pid;
    end.imagePath = ImagePathOf(process_);
    RecordExitStatus(process_, StatusOfLinuxEnd(waitStatus, &end.signal));
    CancelProcessRequests(process_);
    StopServingThreads();
    end.exitStatus = ExitStatusOf(process_);
    end.terminated = WasTerminated(process_);
    ServerRegistry& servers = Servers();
    ProgramEndObserver observer;
    {
      std::lock_guard<std::mutex> guard(servers.lock);
      observer = servers.endObserver;
    }
    EndProcess(process_, end.exitStatus, [&](const std::vector<std::string>& leftOpen) {
      end.leftOpen = leftOpen;
      if (observer) observer(end);
    });
    {
      std::lock_guard<std::mutex> guard(lock_);
      gone_ = true;
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> guard(servers.lock);
    servers.running.erase(pid);
    servers.changed.notify_all();
  }

  // Ends the waits of the kernel threads still serving the gone program's threads, then waits
  // until each has ended (it sees its connection end), so that what a thread's end does - its
  // mutexes abandoned - is done before the process is.
  void StopServingThreads() {
    std::vector<PETHREAD> threads;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      threads.swap(threads_);
    }
    callSlots_->Close();
    for (PETHREAD thread : threads) AbortUserWaitsOf(reinterpret_cast<PKTHREAD>(thread));
    for (PETHREAD thread : threads) {
      KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
      DereferenceThreadObject(thread);
    }
  }

  void MarkLoaded(NTSTATUS status) {
    std::lock_guard<std::mutex> guard(lock_);
    loaded_ = true;
    loadStatus_ = status;
    changed_.notify_all();
  }

  PEPROCESS process_;
  int control_;
  std::thread control_thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<PETHREAD> threads_;  // referenced
  PETHREAD firstThread_ = nullptr;  // referenced
  // The program's large buffers, mapped here too once it shares them; each serving thread's
  // caller, and each request it stages, holds it.
  std::shared_ptr<ProgramSharedMemory> shared_ = std::make_shared<ProgramSharedMemory>();
  // Where the program's threads make their calls once it has given them; each serving thread's
  // server holds it.
  std::unique_ptr<ProgramCallSlots> callSlots_ = std::make_unique<ProgramCallSlots>();
  bool loaded_ = false;
  bool gone_ = false;
  bool stopping_ = false;  // the process's end has begun: no thread joins it
  NTSTATUS loadStatus_ = STATUS_SUCCESS;
};

}  // namespace

void GiveCallerValue(uint64_t value) { callerExtras.value = value; }

NTSTATUS GiveCallerDescriptor(int descriptor) {
  int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return STATUS_INSUFFICIENT_RESOURCES;
  if (callerExtras.descriptor >= 0) close(callerExtras.descriptor);
  callerExtras.descriptor = copy;
  return STATUS_SUCCESS;
}

CallerExtras TakeCallerExtras() {
  CallerExtras extras = callerExtras;
  callerExtras = CallerExtras{};
  return extras;
}

void AddSyscallFamily(void (*add)(SyscallTable& table)) {
  SyscallFamilies& families = Families();
  std::lock_guard<std::mutex> guard(families.lock);
  if (families.tableBuilt) {
    VerifierFail("a system-call family was added after the first program's call: add it at start-up");
    return;
  }
  families.added.push_back(add);
}

void SetProgramLauncher(ProgramLauncher launcher) {
  std::lock_guard<std::mutex> guard(Servers().lock);
  Servers().launcher = std::move(launcher);
}

void SetProgramEndObserver(ProgramEndObserver observer) {
  std::lock_guard<std::mutex> guard(Servers().lock);
  Servers().endObserver = std::move(observer);
}

NTSTATUS StartProgram(ProgramLaunch launch, PEPROCESS* process, PETHREAD* firstThread) {
  ServerRegistry& servers = Servers();
  ProgramLauncher launcher;
  {
    std::lock_guard<std::mutex> guard(servers.lock);
    launcher = servers.launcher;
  }
  if (!launcher) return STATUS_NOT_IMPLEMENTED;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return STATUS_INSUFFICIENT_RESOURCES;
  launch.controlDescriptor = ends[1];
  pid_t pid = 0;
  NTSTATUS status = launcher(launch, &pid);
  close(ends[1]);
  if (!NT_SUCCESS(status)) {
    close(ends[0]);
    return status;
  }
  PEPROCESS created = CreateProgramProcess(pid, launch.imagePath, launch.commandLine, /*sessionId: the token's*/ 1, launch.token);
  ObfReferenceObject(created);  // the server's
  auto server = std::make_shared<ProgramServer>(created, ends[0]);
  {
    std::lock_guard<std::mutex> guard(servers.lock);
    servers.running[pid] = server;
  }
  server->Start();
  status = server->AwaitLoad(firstThread);
  if (!NT_SUCCESS(status)) {
    kill(pid, SIGKILL);
    ObfDereferenceObject(created);
    return status;
  }
  *process = created;
  return STATUS_SUCCESS;
}

void SetProgramLoadWait(std::chrono::milliseconds wait) { loadWaitMs.store(wait.count()); }

void EndAllPrograms() {
  ServerRegistry& servers = Servers();
  std::unique_lock<std::mutex> guard(servers.lock);
  for (const auto& [pid, server] : servers.running) {
    RecordTermination(server->Process(), static_cast<NTSTATUS>(0xC000013Au));
    kill(pid, SIGKILL);
  }
  servers.changed.wait(guard, [&] { return servers.running.empty(); });
}

size_t RunningProgramCount() {
  std::lock_guard<std::mutex> guard(Servers().lock);
  return Servers().running.size();
}

}  // namespace platform::kernel
