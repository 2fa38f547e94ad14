// What a program's system call costs: the kinds of system_call_kinds.h (an event reset, set and
// signalled wait, an event made and closed, a set that wakes another thread's wait and its answer
// back) timed in a program process on a booted computer (tdcalls.exe, each call a request to the
// kernel's process) against the same calls made directly in the kernel's process, in the same run.
//
// Mean µs a call, 20,000 in a row, on the shared 8-core machine (load 1-5), in the kernel's process
// / in a program, three runs each; "before" is the program's calls as messages each way on the
// thread's socket (the same loops, the tree before the call slots):
//
// | call | kernel | program before, 4 cores | program, 4 cores | program, 2 cores |
// |---|---|---|---|---|
// | event reset | 0.12-0.15 | 27.2-28.3 | 1.33-2.66 | 23.4-24.7 |
// | event set, nobody waiting | 0.12-0.15 | 27.5-29.5 | 1.26-1.52 | 23.8-25.1 |
// | wait on a signalled event | 0.34-0.41 | 34.2-36.0 | 6.8-9.2 | 31.8-33.8 |
// | event made and closed | 0.27-0.37 | 63.6 | 9.8-12.6 | 59.5-62.2 |
// | a set that wakes another thread's wait, and back | 27.4-33.1 | 77.9-78.4 | 14.5-21.9 | 77.7-82.3 |
//
// On four processors or more each side of a call slot looks for its turn for 50 µs before it
// sleeps, and a satisfied wait is answered by the thread that satisfies it: the wake-and-answer
// round is then quicker than two threads' condition-variable waits in the kernel's own process.
// On two processors neither side looks (the other needs the processor), and a call costs its two
// sleeps and wake-ups, about what the socket's messages cost.
//
// Usage: system_call_rounds
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/system_call_kinds.h"
#include "platform/win32/kernel32/processes.h"
#include "testkit/booted_computer.h"
#include "build_tree_path.h"

namespace {

std::map<std::string, double> Parse(const std::string& figures) {
  std::map<std::string, double> byKind;
  std::istringstream lines(figures);
  std::string kind;
  double microseconds = 0;
  while (lines >> kind >> microseconds) byKind[kind] = microseconds;
  return byKind;
}

// The program's figures, or nothing when it did not run to its end.
std::string RunProgram(const tdlink::testing::BootedComputer& computer) {
  std::u16string commandLine = u"\"C:\\Program Files\\TD\\tdcalls.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return {};
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (code != 0) return {};
  std::ifstream file(computer.DriveC() / "calls.txt");
  std::stringstream figures;
  figures << file.rdbuf();
  return figures.str();
}

}  // namespace

int main() {
  tdlink::testing::BootedComputer computer(
      std::vector<tdlink::testing::BuiltProgram>{{SYSTEM_CALL_PROGRAM_FILE, "tdcalls.exe"}}, 1);
  const std::map<std::string, double> direct = Parse(system_call_kinds::TimeAll());
  const std::string programFigures = RunProgram(computer);
  if (programFigures.empty()) {
    std::fprintf(stderr, "tdcalls.exe did not run to its end\n");
    return 1;
  }
  const std::map<std::string, double> program = Parse(programFigures);
  std::printf("%-16s %12s %12s %8s\n", "call", "kernel µs", "program µs", "ratio");
  for (const auto& [kind, microseconds] : program) {
    const auto there = direct.find(kind);
    const double base = there != direct.end() ? there->second : 0;
    std::printf("%-16s %12.2f %12.2f %8.1f\n", kind.c_str(), base, microseconds, base > 0 ? microseconds / base : 0.0);
  }
  return 0;
}
