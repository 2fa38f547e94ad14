#include "testkit/copy_round_trip.h"

#include <cstdlib>

#include "platform/base/utf16_text.h"
#include "testkit/library_thread.h"
#include "testkit/process_cpu_time.h"
#include "testkit/scratch_drive.h"
#include "testkit/two_computer_link.h"

namespace tdft_test {

using platform::machine::ScenarioContext;

namespace {

// The scenario's side: its findings are the scenario's, its meetings words over the cable. The
// process's CPU seconds from the first meeting to the second are the copies'.
class ScenarioSide final : public RoundTripSide {
 public:
  explicit ScenarioSide(ScenarioContext& context) : m_context(context) {}
  void Fail(const std::string& failure) override { m_context.Fail(failure); }
  void Result(const std::string& name, const std::string& value) override { m_context.Result(name, value); }
  bool Meet(char word) override {
    const bool met = ExchangeWord(m_context, word);
    if (++m_meetings == 1) m_cpuAtFirstMeeting = tdlink::bench::ProcessCpuSeconds();
    if (m_meetings == 2) {
      Result("cpu seconds copying", std::to_string(tdlink::bench::ProcessCpuSeconds() - m_cpuAtFirstMeeting));
    }
    return met;
  }

 private:
  ScenarioContext& m_context;
  int m_meetings = 0;
  double m_cpuAtFirstMeeting = 0;
};

const LinkSideAction kSaysBye = LinkSideAction::End(TDFT_SHUTDOWN_SEND_BYE | TDFT_SHUTDOWN_CLOSE);
const LinkSideAction kHearsPeerClosing = LinkSideAction::WaitFor(TDFT_EVENT_PEER_CLOSED);

// The round trip on a started link; the side that `ends` says bye once both are through.
void CopyOverLink(ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events, const TreeLayout& layout,
                  const CopyRoles& roles, bool ends, std::chrono::seconds perRequest) {
  if (ReportWhenUp(context, link, events)) {
    RunCopyRoundTrip(context, link, events, layout, roles, perRequest);
    EndLinkSide(context, link, events, ends ? kSaysBye : kHearsPeerClosing);
  }
  ReleaseLink(context, link);
}

}  // namespace

void RunCopyRoundTrip(ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events, const TreeLayout& layout,
                      const CopyRoles& roles, std::chrono::seconds perRequest) {
  ScenarioSide side(context);
  RunTreeRoundTrip(side, platform::WidenUtf8(context.ComputerName()), link, events, layout, roles, perRequest);
}

int RunTcpCopySide(ScenarioContext& context, BYTE role, const TreeLayout& layout, const CopyRoles& roles,
                   std::chrono::seconds perRequest) {
  TakeComputerName(context);
  ScratchDrive drive;
  LibraryThread library;
  LinkEventWaiter events;
  ITdftLink* link = StartTcpLink(context, role, events);
  if (link == nullptr) return 1;
  CopyOverLink(context, link, events, layout, roles, role != 0, perRequest);
  return 0;
}

void RunCableCopySide(ScenarioContext& context, tdlink::system_testing::LinkedComputer& computer,
                      const TreeLayout& layout, std::chrono::seconds perRequest) {
  LibraryThread library;
  LinkEventWaiter events;
  ITdftLink* link = StartCableLink(context, computer.host, computer.devicePath, events);
  if (link == nullptr) return;
  CopyOverLink(context, link, events, layout, {computer.host, !computer.host}, computer.host, perRequest);
}

double CopyMegabytesPerSecond(std::map<std::string, std::string>& results, const std::string& secondsKey) {
  const double seconds = std::atof(results[secondsKey].c_str());
  return seconds > 0 ? std::atof(results["bytes"].c_str()) / seconds / (1 << 20) : 0;
}

}  // namespace tdft_test
