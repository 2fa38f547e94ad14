#include "computer_scenario.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>

#include "../base/debug_log.h"
#include "end_request.h"

namespace platform::machine {
namespace {

std::map<std::string, Scenario>& Scenarios() {
  static std::map<std::string, Scenario> scenarios;
  return scenarios;
}

// Report lines are "<kind> <text>\n"; line breaks inside the text travel as "\n" escapes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;  // the harness went away; nothing left to tell
    done += static_cast<size_t>(n);
  }
}

void SaveDebugLog() {
  const char* file = std::getenv(kDebugLogFileEnv);
  if (file == nullptr) return;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << DebugLog::Text();
}

}  // namespace

ScenarioContext::ScenarioContext(std::string computerName, int cableFd, int reportFd, std::string settingsFile)
    : computerName_(std::move(computerName)),
      settingsFile_(std::move(settingsFile)),
      cableFd_(cableFd),
      reportFd_(reportFd) {}

bool ScenarioContext::EndRequested() const { return machine::EndRequested(); }

bool ScenarioContext::WaitForEndRequest(std::chrono::milliseconds timeout) const {
  return machine::WaitForEndRequest(timeout);
}

void ScenarioContext::Fail(const std::string& message) { Send('F', message); }

void ScenarioContext::Result(const std::string& key, const std::string& value) { Send('R', key + "=" + value); }

void ScenarioContext::Send(char kind, const std::string& text) {
  if (reportFd_ < 0) return;
  WriteAll(reportFd_, std::string(1, kind) + " " + Escape(text) + "\n");
}

void ScenarioRegistry::Register(const std::string& name, Scenario scenario) {
  Scenarios()[name] = std::move(scenario);
}

const Scenario* ScenarioRegistry::Find(const std::string& name) {
  auto it = Scenarios().find(name);
  return it == Scenarios().end() ? nullptr : &it->second;
}

int RunRequestedScenario() {
  const char* name = std::getenv(kScenarioEnv);
  if (name == nullptr) return -1;
  InstallEndRequestHandler();
  const char* computer = std::getenv(kComputerNameEnv);
  const char* settings = std::getenv(kComputerSettingsEnv);
  ScenarioContext context(computer ? computer : "", kCableFd, kReportFd, settings ? settings : "");
  const Scenario* scenario = ScenarioRegistry::Find(name);
  int code = 0;
  if (scenario == nullptr) {
    context.Fail(std::string("no scenario named '") + name + "' in this program");
    code = 2;
  } else {
    try {
      code = (*scenario)(context);
    } catch (const std::exception& e) {
      context.Fail(std::string("scenario threw: ") + e.what());
      code = 3;
    }
  }
  SaveDebugLog();
  return code;
}

}  // namespace platform::machine
