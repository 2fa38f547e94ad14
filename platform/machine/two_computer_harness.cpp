#include "two_computer_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "computer_scenario.h"

extern char** environ;

namespace platform::machine {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error("two-computer harness: " + what + ": " + std::strerror(errno));
}

// Moves a descriptor above the numbers the children use, with close-on-exec set.
int HighFd(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (high < 0) Throw("fcntl");
  ::close(fd);
  return high;
}

std::string TempFile(const std::string& tag) {
  std::string pattern = "/tmp/tdlink-" + tag + "-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) Throw("mkstemp");
  ::close(fd);
  return pattern;
}

std::string ReadAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(path.c_str());
  return text.str();
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

struct RunningComputer {
  ComputerOutcome outcome;
  pid_t pid = -1;
  int reportFd = -1;
  std::string pending;  // an unfinished report line
  std::string debugLogFile;
  std::string outputFile;
  bool exited = false;
  Clock::time_point killAt{};  // once asked to end

  void AskToEnd(Clock::time_point now, std::chrono::milliseconds endDeadline) {
    if (exited || outcome.endRequested) return;
    outcome.endRequested = true;
    killAt = now + endDeadline;
    ::kill(pid, SIGTERM);
  }

  void Kill() {
    outcome.killedAtDeadline = true;
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    TakeStatus(status);
    outcome.exitCode = -1;
  }

  void TakeReportLine(const std::string& line) {
    if (line.size() < 2) return;
    std::string text = Unescape(line.substr(2));
    if (line[0] == 'F') {
      outcome.failures.push_back(text);
    } else if (line[0] == 'R') {
      size_t eq = text.find('=');
      outcome.results[text.substr(0, eq)] = eq == std::string::npos ? "" : text.substr(eq + 1);
    }
  }

  // Reads what is available; returns false at end of file.
  bool ReadReports() {
    char buffer[4096];
    ssize_t n = ::read(reportFd, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      TakeReportLine(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    return true;
  }

  void TakeStatus(int status) {
    exited = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
};

std::vector<std::string> ChildEnvironment(const ComputerLaunch& launch, const std::string& debugLogFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool ours = false;
    for (const char* name : {kScenarioEnv, kComputerNameEnv, kDebugLogFileEnv, kComputerSettingsEnv})
      ours = ours || entry.rfind(std::string(name) + "=", 0) == 0;
    if (ours) continue;
    env.push_back(entry);
  }
  env.push_back(std::string(kScenarioEnv) + "=" + launch.scenario);
  env.push_back(std::string(kComputerNameEnv) + "=" + launch.computerName);
  env.push_back(std::string(kDebugLogFileEnv) + "=" + debugLogFile);
  if (!launch.settingsFile.empty()) env.push_back(std::string(kComputerSettingsEnv) + "=" + launch.settingsFile);
  return env;
}

void Start(RunningComputer& computer, const ComputerLaunch& launch, int cableFd, const std::string& program) {
  computer.outcome.computerName = launch.computerName;
  computer.debugLogFile = TempFile("log");
  computer.outputFile = TempFile("out");

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) Throw("pipe");
  computer.reportFd = HighFd(report[0]);
  int reportWrite = HighFd(report[1]);
  int output = HighFd(::open(computer.outputFile.c_str(), O_WRONLY | O_CLOEXEC));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  posix_spawn_file_actions_adddup2(&actions, reportWrite, kReportFd);
  if (cableFd >= 0) posix_spawn_file_actions_adddup2(&actions, cableFd, kCableFd);

  std::vector<std::string> env = ChildEnvironment(launch, computer.debugLogFile);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programCopy = program;
  char* argv[] = {programCopy.data(), nullptr};

  // The end request waits, blocked, until the child has installed its handler; whatever this
  // process does with the signals, the child starts with their default actions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &endSignals);
  posix_spawnattr_setsigdefault(&attributes, &endSignals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int rc = posix_spawn(&computer.pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(reportWrite);
  ::close(output);
  if (rc != 0) {
    errno = rc;
    Throw("cannot start '" + program + "'");
  }
}

bool AllExited(const std::vector<RunningComputer*>& computers) {
  for (const RunningComputer* c : computers)
    if (!c->exited) return false;
  return true;
}

bool AnyExited(const std::vector<RunningComputer*>& computers) {
  for (const RunningComputer* c : computers)
    if (c->exited) return true;
  return false;
}

// Asks the computers still running to end once one has exited or the run deadline passed, and
// kills those that have not ended by their end deadline. Answers when the next step is due.
Clock::time_point EndOrKill(const std::vector<RunningComputer*>& computers, Clock::time_point runDeadline,
                            std::chrono::milliseconds endDeadline) {
  Clock::time_point now = Clock::now();
  if (now >= runDeadline || AnyExited(computers))
    for (RunningComputer* c : computers) c->AskToEnd(now, endDeadline);
  Clock::time_point next = runDeadline;
  for (RunningComputer* c : computers) {
    if (c->exited || !c->outcome.endRequested) continue;
    if (now >= c->killAt) c->Kill();
    else next = std::min(next, c->killAt);
  }
  return std::max(next, now);
}

void Collect(const std::vector<RunningComputer*>& computers, Clock::time_point runDeadline,
             std::chrono::milliseconds endDeadline) {
  while (true) {
    for (RunningComputer* c : computers) {
      int status = 0;
      if (!c->exited && waitpid(c->pid, &status, WNOHANG) == c->pid) c->TakeStatus(status);
    }
    Clock::time_point next = EndOrKill(computers, runDeadline, endDeadline);
    if (AllExited(computers)) return;

    std::vector<pollfd> fds;
    std::vector<RunningComputer*> owners;
    for (RunningComputer* c : computers) {
      if (c->reportFd >= 0) {
        fds.push_back({c->reportFd, POLLIN, 0});
        owners.push_back(c);
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // Wake at least every 50 ms to notice exits of children whose report pipe is closed.
    int rc = poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(left, 0, 50)));
    if (rc < 0 && errno != EINTR) Throw("poll");
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (!owners[i]->ReadReports()) {
        ::close(owners[i]->reportFd);
        owners[i]->reportFd = -1;
      }
    }
  }
}

void Finish(RunningComputer& c) {
  if (!c.exited) c.Kill();
  if (c.reportFd >= 0) {
    while (c.ReadReports()) {
    }
    ::close(c.reportFd);
    c.reportFd = -1;
  }
  c.outcome.debugLog = ReadAndRemove(c.debugLogFile);
  c.outcome.output = ReadAndRemove(c.outputFile);
}

// The program of one computer: the one the environment names for it, else the run's.
std::string ProgramOf(const char* environmentName, const std::string& program) {
  const char* named = std::getenv(environmentName);
  return named != nullptr && *named != '\0' ? std::string(named) : program;
}

}  // namespace

std::string ComputerOutcome::Describe() const {
  std::ostringstream out;
  out << "computer " << computerName << ": exit " << exitCode;
  if (endRequested) out << " (asked to end)";
  if (killedAtDeadline) out << " (killed at the deadline)";
  if (signal != 0) out << " (signal " << signal << ")";
  out << "\n";
  for (const std::string& f : failures) out << "  failure: " << f << "\n";
  for (const auto& [key, value] : results) out << "  result: " << key << " = " << value << "\n";
  if (!output.empty()) out << "  output:\n" << output << "\n";
  if (!debugLog.empty()) out << "  debug log:\n" << debugLog << "\n";
  return out.str();
}

TwoComputerOutcome RunTwoComputers(const ComputerLaunch& first, const ComputerLaunch& second,
                                   std::chrono::milliseconds deadline, const std::string& program,
                                   std::chrono::milliseconds endDeadline) {
  int cable[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cable) != 0) Throw("socketpair");
  cable[0] = HighFd(cable[0]);
  cable[1] = HighFd(cable[1]);

  RunningComputer a, b;
  Clock::time_point end = Clock::now() + deadline;
  try {
    Start(a, first, cable[0], ProgramOf(kFirstComputerProgramEnv, program));
    Start(b, second, cable[1], ProgramOf(kSecondComputerProgramEnv, program));
  } catch (...) {
    ::close(cable[0]);
    ::close(cable[1]);
    if (a.pid > 0) Finish(a);
    throw;
  }
  // Only the children hold the cable now, so one side's exit is the other's end of file.
  ::close(cable[0]);
  ::close(cable[1]);

  Collect({&a, &b}, end, endDeadline);
  Finish(a);
  Finish(b);
  return {std::move(a.outcome), std::move(b.outcome)};
}

}  // namespace platform::machine
