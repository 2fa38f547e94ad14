// Scenarios: what one simulated computer runs inside a two-computer test.
//
// A system test registers scenarios by name with TD_COMPUTER_SCENARIO. The two-computer harness
// starts the test program itself once per computer, with the scenario's name in the environment;
// the program's main (system_test_main.cpp) then runs that scenario instead of the tests. Each
// computer is its own process, so process-wide state (computer name, clock, handle table, kernel)
// is never shared between the two.
//
// The harness asks a computer to end with SIGTERM (end_request.h): a scenario that serves the
// other side until then waits with WaitForEndRequest, shuts its computer down and returns.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace platform::machine {

class ScenarioContext {
 public:
  ScenarioContext(std::string computerName, int cableFd, int reportFd, std::string settingsFile = {});

  const std::string& ComputerName() const { return computerName_; }
  // The computer settings file the test named for this computer; empty if none.
  const std::string& SettingsFile() const { return settingsFile_; }
  // A connected stream socket to the other computer: the cable's transport. -1 if none.
  int CableFd() const { return cableFd_; }

  // Records a failure; the scenario goes on (return a non-zero code to stop it).
  void Fail(const std::string& message);
  // Records a named result that the test reads afterwards.
  void Result(const std::string& key, const std::string& value);

  // Whether the harness asked this computer to end; waiting gives up after `timeout` (wall time).
  bool EndRequested() const;
  bool WaitForEndRequest(std::chrono::milliseconds timeout) const;

 private:
  void Send(char kind, const std::string& text);

  std::string computerName_;
  std::string settingsFile_;
  int cableFd_;
  int reportFd_;
};

// A scenario returns 0 when it ran through; anything else is a failure.
using Scenario = std::function<int(ScenarioContext&)>;

class ScenarioRegistry {
 public:
  static void Register(const std::string& name, Scenario scenario);
  static const Scenario* Find(const std::string& name);
};

struct ScenarioRegistrar {
  ScenarioRegistrar(const char* name, Scenario scenario) { ScenarioRegistry::Register(name, std::move(scenario)); }
};

// When this process was started by the harness to run a scenario, runs it and returns its exit
// code; otherwise returns -1 and the caller runs its tests.
int RunRequestedScenario();

// Names of the environment variables and descriptors the harness hands to a computer process.
constexpr const char* kScenarioEnv = "TDLINK_SCENARIO";
constexpr const char* kComputerNameEnv = "TDLINK_COMPUTER_NAME";
constexpr const char* kDebugLogFileEnv = "TDLINK_DEBUG_LOG_FILE";
constexpr const char* kComputerSettingsEnv = "TDLINK_COMPUTER_SETTINGS";
constexpr int kReportFd = 3;
constexpr int kCableFd = 4;

}  // namespace platform::machine

#define TD_COMPUTER_SCENARIO_CONCAT2(a, b) a##b
#define TD_COMPUTER_SCENARIO_CONCAT(a, b) TD_COMPUTER_SCENARIO_CONCAT2(a, b)
// TD_COMPUTER_SCENARIO(name) { ... use `context` ...; return 0; }
#define TD_COMPUTER_SCENARIO(name)                                                                     \
  static int TD_COMPUTER_SCENARIO_CONCAT(ScenarioBody_, name)(::platform::machine::ScenarioContext&); \
  static ::platform::machine::ScenarioRegistrar TD_COMPUTER_SCENARIO_CONCAT(scenarioRegistrar_, name)( \
      #name, TD_COMPUTER_SCENARIO_CONCAT(ScenarioBody_, name));                                        \
  static int TD_COMPUTER_SCENARIO_CONCAT(ScenarioBody_, name)(                                         \
      [[maybe_unused]] ::platform::machine::ScenarioContext & context)
