#include "testkit/copy_program_run.h"

#include "platform/base/debug_log.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/copy_program_meetings.h"
#include "testkit/two_computer_link.h"
#include "build_tree_path.h"

namespace tdft_test {

using platform::DebugLog;
using platform::machine::ScenarioContext;
namespace meetings = copy_program;

namespace {

// What this side says at a meeting when its program is gone: never a meeting's own word.
constexpr char kGone = 'x';
// The longest a program goes between two meetings: its whole round trip.
constexpr DWORD kStepWaitMs = 180000;

HANDLE MeetingEvent(const std::u16string& name) { return CreateEventW(nullptr, FALSE, FALSE, name.c_str()); }

std::u16string NextMeetingName() {
  static int programs = 0;
  return u"tdftcopy " + platform::WidenUtf8(std::to_string(++programs));
}

std::u16string CommandLine(const std::u16string& program, const tdlink::system_testing::LinkedComputer& computer,
                           const CopyRoles& roles, const std::u16string& meetingName) {
  return u"\"" + program + u"\" " + (computer.host ? u"host" : u"controller") + u" \"" + computer.devicePath + u"\" " +
         (roles.copies ? u"1 " : u"0 ") + (roles.peerCopies ? u"1 " : u"0 ") + u"\"" + meetingName + u"\"";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string WithoutLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

CopyProgram::CopyProgram(ScenarioContext& context, const tdlink::system_testing::LinkedComputer& computer,
                         const CopyRoles& roles)
    : m_context(context), m_meetingName(NextMeetingName()) {
  std::string error;
  const std::u16string program = tdlink::testing::InstallProgram(COPY_PROGRAM_FILE, "tdftcopy.exe", &error);
  if (program.empty()) {
    context.Fail(error);
    return;
  }
  m_here = MeetingEvent(meetings::Here(m_meetingName));
  m_go = MeetingEvent(meetings::Go(m_meetingName));
  m_gone = MeetingEvent(meetings::Gone(m_meetingName));
  m_sent = MeetingEvent(meetings::Sent(m_meetingName));
  if (m_here == nullptr || m_go == nullptr || m_gone == nullptr || m_sent == nullptr) {
    context.Fail("no meeting events: error " + std::to_string(GetLastError()));
    return;
  }
  m_firstRecord = DebugLog::Records().size();
  m_program = std::make_unique<tdlink::testing::StartedProgram>(CommandLine(program, computer, roles, m_meetingName));
  if (!m_program->Started())
    context.Fail("tdftcopy.exe did not start: error " + std::to_string(m_program->StartError()));
}

CopyProgram::~CopyProgram() {
  // A program still running here has failed already; it must not outlive its scenario's events.
  if (m_program != nullptr && m_program->Started() && m_program->ExitCode(0) == 0xFFFFFFFFu) {
    m_program->Kill(kKilled);
    m_program->ExitCode(kStepWaitMs);
  }
  for (HANDLE event : {m_here, m_go, m_gone, m_sent})
    if (event != nullptr) CloseHandle(event);
}

CopyProgram::Stop CopyProgram::Relay(bool untilSent) {
  const HANDLE waits[] = {m_program->Process(), m_here, m_sent};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(3, waits, FALSE, kStepWaitMs);
    if (woken == WAIT_OBJECT_0) return Stop::Ended;
    if (woken == WAIT_OBJECT_0 + 1) {
      // Each side's n-th meeting is the other's n-th.
      SetEvent(ExchangeWord(m_context, static_cast<char>('1' + m_meetings++)) ? m_go : m_gone);
    } else if (woken == WAIT_OBJECT_0 + 2) {
      if (untilSent) return Stop::Sent;
    } else {
      return Stop::TimedOut;
    }
  }
}

CopyProgramOutcome CopyProgram::Finish() {
  if (m_program == nullptr || !m_program->Started()) return {};
  if (Relay(false) == Stop::TimedOut) {
    m_context.Fail("tdftcopy.exe neither met the other side nor ended in time");
    return {};
  }
  return Gather(m_program->ExitCode(0));
}

CopyProgramOutcome CopyProgram::KillOnceSent() {
  if (m_program == nullptr || !m_program->Started()) return {};
  const Stop stop = Relay(true);
  if (stop != Stop::Sent) {
    m_context.Fail(stop == Stop::Ended ? "tdftcopy.exe ended before it had sent its tree"
                                       : "tdftcopy.exe did not send its tree in time");
    return stop == Stop::Ended ? Gather(m_program->ExitCode(0)) : CopyProgramOutcome{};
  }
  if (!m_program->Kill(kKilled))
    m_context.Fail("tdftcopy.exe could not be ended: error " + std::to_string(GetLastError()));
  const DWORD exitCode = m_program->ExitCode(kStepWaitMs);
  // The other side's program is at its next meeting, or soon will be; its scenario hears the word
  // of a side that is gone, and this side hears its word.
  ExchangeWord(m_context, kGone);
  return Gather(exitCode);
}

CopyProgramOutcome CopyProgram::Gather(DWORD exitCode) const {
  CopyProgramOutcome outcome;
  outcome.exitCode = exitCode;
  const std::vector<std::string> records = DebugLog::Records();
  for (size_t i = m_firstRecord; i < records.size(); ++i) {
    const std::string record = WithoutLineEnd(records[i]);
    if (StartsWith(record, meetings::kResultLine)) {
      const std::string result = record.substr(std::string(meetings::kResultLine).size());
      const size_t equals = result.find('=');
      if (equals != std::string::npos) outcome.results[result.substr(0, equals)] = result.substr(equals + 1);
    } else if (StartsWith(record, meetings::kFailureLine)) {
      outcome.failures +=
          (outcome.failures.empty() ? "" : "; ") + record.substr(std::string(meetings::kFailureLine).size());
    } else if (record.find("tdftcopy.exe (") != std::string::npos &&
               record.find(" handles open: ") != std::string::npos) {
      outcome.leftOpen = record.substr(record.find(" left ") + 1);
    }
  }
  return outcome;
}

void RecordCopyProgram(ScenarioContext& context, const CopyProgramOutcome& outcome, const std::string& prefix) {
  context.Result(prefix + "exit code", std::to_string(outcome.exitCode));
  context.Result(prefix + "failures", outcome.failures);
  context.Result(prefix + "left open", outcome.leftOpen);
  for (const auto& [name, value] : outcome.results) context.Result(prefix + name, value);
}

}  // namespace tdft_test
