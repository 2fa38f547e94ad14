#include "host_scheduling.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "user_process_control.h"

namespace platform::kernel {
namespace {

// The threads whose priority was set, by process (the others have 0); a process's go with it.
struct ThreadPriorities {
  std::mutex lock;
  std::map<pid_t, std::map<pid_t, LONG>> byProcess;
};

void ForgetProcess(PEPROCESS process);

ThreadPriorities& Priorities() {
  static ThreadPriorities* priorities = [] {
    AddProcessEndWork(ForgetProcess);
    return new ThreadPriorities();
  }();
  return *priorities;
}

void ForgetProcess(PEPROCESS process) {
  std::lock_guard<std::mutex> guard(Priorities().lock);
  Priorities().byProcess.erase(LinuxProcessOf(process));
}

LONG RecordedPriority(pid_t pid, pid_t tid) {
  std::lock_guard<std::mutex> guard(Priorities().lock);
  auto process = Priorities().byProcess.find(pid);
  if (process == Priorities().byProcess.end()) return 0;
  auto thread = process->second.find(tid);
  return thread == process->second.end() ? 0 : thread->second;
}

// Linux may refuse; the kernel's record stands all the same.
void Renice(pid_t pid, pid_t tid, int nice) {
  if (pid == getpid()) return;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

// The Linux process the thread belongs to; 0 when it has gone.
pid_t ProcessOfThread(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Tgid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
  return 0;
}

}  // namespace

int NiceOf(UCHAR priorityClass, LONG threadPriority) {
  if (threadPriority >= 15) return -20;
  if (threadPriority <= -15) return 19;
  int base = 0;
  switch (priorityClass) {
    case 1:  // idle
      base = 15;
      break;
    case 5:  // below normal
      base = 10;
      break;
    case 6:  // above normal
      base = -5;
      break;
    case 3:  // high
      base = -10;
      break;
    case 4:  // real-time
      base = -18;
      break;
    default:
      break;
  }
  return std::clamp(base - static_cast<int>(threadPriority), -20, 19);
}

void ApplyProcessPriority(PEPROCESS process) {
  pid_t pid = LinuxProcessOf(process);
  UCHAR priorityClass = PriorityClassOf(process);
  if (pid == getpid()) return;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return;
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    auto tid = static_cast<pid_t>(std::stol(entry->d_name));
    Renice(pid, tid, NiceOf(priorityClass, RecordedPriority(pid, tid)));
  }
  closedir(directory);
}

void ApplyThreadPriority(pid_t tid, LONG threadPriority) {
  pid_t pid = ProcessOfThread(tid);
  if (pid == 0 || pid == getpid()) return;
  PEPROCESS process = ReferenceProcessById(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(pid)));
  if (process == nullptr) return;  // not one of this computer's programs
  {
    std::lock_guard<std::mutex> guard(Priorities().lock);
    Priorities().byProcess[pid][tid] = threadPriority;
  }
  Renice(pid, tid, NiceOf(PriorityClassOf(process), threadPriority));
  ObfDereferenceObject(process);
}

}  // namespace platform::kernel
