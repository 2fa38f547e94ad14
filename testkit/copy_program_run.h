// The copy round trip from a program of a booted computer of the cable: the scenario installs
// tdftcopy.exe (testkit/copy_program.cpp), starts it for its side over the computer's link device,
// relays its meetings with the other side over the cable (the other side's scenario relays its
// own program's), waits for its end and gathers what it reported.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/machine/computer_scenario.h"
#include "testkit/computer_programs.h"
#include "testkit/link_computers.h"
#include "testkit/tree_round_trip.h"

namespace tdft_test {

struct CopyProgramOutcome {
  DWORD exitCode = 0xFFFFFFFFu;  // 0xFFFFFFFF: it did not start or did not end in time
  std::map<std::string, std::string> results;
  std::string failures;  // what it reported failed, joined by "; "
  std::string leftOpen;  // the handles it left open at its end, as the computer's log names them
};

class CopyProgram {
 public:
  // The exit code of a program ended by KillOnceSent.
  static constexpr UINT kKilled = 9;

  CopyProgram(platform::machine::ScenarioContext& context, const tdlink::system_testing::LinkedComputer& computer,
              const CopyRoles& roles);
  ~CopyProgram();
  CopyProgram(const CopyProgram&) = delete;
  CopyProgram& operator=(const CopyProgram&) = delete;

  // Relays the program's meetings until it has ended.
  CopyProgramOutcome Finish();
  // Relays the program's meetings until it has sent its tree to the peer, then ends it with
  // TerminateProcess while it fetches the tree back, and tells the other side at the meeting it
  // comes to next that this side is gone.
  CopyProgramOutcome KillOnceSent();

 private:
  enum class Stop { Ended, Sent, TimedOut };
  Stop Relay(bool untilSent);
  CopyProgramOutcome Gather(DWORD exitCode) const;

  platform::machine::ScenarioContext& m_context;
  std::u16string m_meetingName;
  HANDLE m_here = nullptr, m_go = nullptr, m_gone = nullptr, m_sent = nullptr;
  size_t m_firstRecord = 0;  // the computer log's records before the program started
  std::unique_ptr<tdlink::testing::StartedProgram> m_program;
  char m_meetings = 0;
};

// Records `outcome` as the scenario's results "<prefix>exit code", "<prefix>failures",
// "<prefix>left open" and each of its results under "<prefix><name>".
void RecordCopyProgram(platform::machine::ScenarioContext& context, const CopyProgramOutcome& outcome,
                       const std::string& prefix);

}  // namespace tdft_test
