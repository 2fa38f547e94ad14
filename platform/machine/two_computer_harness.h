// Runs a scenario on each of two simulated computers, each its own process, joined by a cable's
// transport (a connected stream socket), and collects what happened on each side: exit code,
// failures, results, debug log and the process's own output.
//
// Ending: once one computer has exited, or the run deadline has passed, the harness asks each
// computer still running to end (SIGTERM, see end_request.h): it shuts down cleanly and exits with
// its result. A computer that has not exited `endDeadline` after the request is killed and
// reported as such; the harness itself never hangs.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::machine {

struct ComputerLaunch {
  ComputerLaunch(std::string name, std::string scenarioName, std::string settings = {})
      : computerName(std::move(name)), scenario(std::move(scenarioName)), settingsFile(std::move(settings)) {}

  std::string computerName;
  std::string scenario;
  std::string settingsFile;  // handed to the scenario as ScenarioContext::SettingsFile()
};

struct ComputerOutcome {
  std::string computerName;
  int exitCode = -1;  // the scenario's return value; -1 when it did not exit normally
  bool endRequested = false;  // the harness asked it to end
  bool killedAtDeadline = false;
  int signal = 0;  // the signal that ended the process, if any
  std::vector<std::string> failures;
  std::map<std::string, std::string> results;
  std::string debugLog;
  std::string output;  // what the process wrote to standard output and error

  bool Passed() const { return exitCode == 0 && failures.empty(); }
  // Everything a failed test should print about this computer: its end, failures, results, output
  // and debug log.
  std::string Describe() const;
};

struct TwoComputerOutcome {
  ComputerOutcome first;
  ComputerOutcome second;
  bool Passed() const { return first.Passed() && second.Passed(); }
  std::string Describe() const { return first.Describe() + second.Describe(); }
};

// `program` is the executable to start for each computer (normally the running test program,
// "/proc/self/exe"); it must call RunRequestedScenario() first thing in main. A mixed run of an x86
// computer and an x64 one names, in the environment, the other build's program with the same
// scenarios for the first or the second computer.
constexpr const char* kFirstComputerProgramEnv = "TDLINK_FIRST_COMPUTER_PROGRAM";
constexpr const char* kSecondComputerProgramEnv = "TDLINK_SECOND_COMPUTER_PROGRAM";
TwoComputerOutcome RunTwoComputers(const ComputerLaunch& first, const ComputerLaunch& second,
                                   std::chrono::milliseconds deadline,
                                   const std::string& program = "/proc/self/exe",
                                   std::chrono::milliseconds endDeadline = std::chrono::seconds(20));

}  // namespace platform::machine
