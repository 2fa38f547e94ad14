// The two-computer copy round trip (testkit/tree_round_trip.h) from a program of the computer, in
// a process of its own: tdftcopy.exe loads the installed tdftapix.dll (tdftapi.dll on x86) by name, brings the link up
// over DmaSet2 of its computer's link device (the host computer in role 0, the controller computer
// in role 1) and runs the round trip of the mixed folder in "C:\copy-run". It meets the other side
// through its scenario (testkit/copy_program_meetings.h); once both are through, the host computer
// says bye and the controller computer waits to hear it. The main thread loaded the library and
// owns its window, so it pumps messages while another thread copies, and unloads the library at
// the end (which waits for the link's last threads).
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "testkit/copy_program_meetings.h"
#include "testkit/file_tree.h"
#include "testkit/link_event_waiter.h"
#include "testkit/tree_round_trip.h"

namespace {

namespace meetings = tdft_test::copy_program;
using tdft_test::LinkEventWaiter;

constexpr char kMayEnd = 'e';
// The copy-to's first-answer wait is the library's 10 s; a busy machine keeps to 20.
constexpr auto kPerRequest = std::chrono::seconds(20);
// The other side's longest step is its whole round trip.
constexpr DWORD kMeetingWaitMs = 120000;

// Findings as debug output lines; meetings through the scenario's events.
class ProgramSide final : public tdft_test::RoundTripSide {
 public:
  explicit ProgramSide(const std::u16string& name)
      : m_here(Open(meetings::Here(name))),
        m_go(Open(meetings::Go(name))),
        m_gone(Open(meetings::Gone(name))),
        m_sent(Open(meetings::Sent(name))) {}
  ~ProgramSide() {
    for (HANDLE event : {m_here, m_go, m_gone, m_sent})
      if (event != nullptr) CloseHandle(event);
  }
  ProgramSide(const ProgramSide&) = delete;
  ProgramSide& operator=(const ProgramSide&) = delete;

  bool Opened() const { return m_here != nullptr && m_go != nullptr && m_gone != nullptr && m_sent != nullptr; }
  bool Failed() const { return m_failed; }

  void Fail(const std::string& failure) override {
    m_failed = true;
    Say(meetings::kFailureLine + failure);
  }
  void Result(const std::string& name, const std::string& value) override {
    Say(meetings::kResultLine + name + "=" + value);
  }
  // The scenario relays the meetings in order: a step's word is the same in both sides' programs.
  bool Meet(char) override {
    if (!SetEvent(m_here)) return false;
    const HANDLE answers[] = {m_go, m_gone};
    return WaitForMultipleObjects(2, answers, FALSE, kMeetingWaitMs) == WAIT_OBJECT_0;
  }
  void Sent() override { SetEvent(m_sent); }

 private:
  static HANDLE Open(const std::u16string& name) {
    return OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
  }
  static void Say(const std::string& line) { OutputDebugStringA((line + "\n").c_str()); }

  HANDLE m_here, m_go, m_gone, m_sent;
  bool m_failed = false;
};

std::u16string OwnComputerName() {
  WCHAR name[64] = {};
  DWORD length = 64;
  return GetComputerNameW(name, &length) ? std::u16string(name, length) : std::u16string();
}

// Once both are through: the host computer says bye, the controller computer hears it.
void EndTogether(ProgramSide& side, ITdftLink* link, LinkEventWaiter& events, bool host) {
  if (!side.Meet(kMayEnd)) return side.Fail("the other side never looked");
  if (host) {
    link->Shutdown(TDFT_SHUTDOWN_SEND_BYE | TDFT_SHUTDOWN_CLOSE);
  } else if (!events.WaitFor(TDFT_EVENT_PEER_CLOSED)) {
    side.Fail("never heard peer-closed");
  }
}

struct Request {
  bool host;
  std::u16string devicePath;
  tdft_test::CopyRoles roles;
};

void CopyOverTheCable(ProgramSide& side, PFN_CREATE_TDFT_LINK_V2 create, LinkEventWaiter& events,
                      const Request& request) {
  const TDFT_LINK_PARAMS params = events.CableParams(request.host, request.devicePath);
  ITdftLink* link = nullptr;
  if (create(&link, nullptr, &params) != S_OK) return side.Fail("no link");
  if (link->Start() != S_OK) {
    side.Fail("the link did not start");
  } else if (!events.WaitFor(TDFT_EVENT_LINK_UP)) {
    side.Fail("no link-up");
  } else if (tdft_test::RunTreeRoundTrip(side, OwnComputerName(), link, events, tdft_test::MixedLayout(), request.roles,
                                         kPerRequest)) {
    EndTogether(side, link, events, request.host);
  }
  link->Release();
}

void PumpMessagesUntilQuit() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

PFN_CREATE_TDFT_LINK_V2 CreateFunction(HMODULE library) {
  // Through void (*)(), the function type that stands for any function: FARPROC is not the export's.
  return reinterpret_cast<PFN_CREATE_TDFT_LINK_V2>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateTdftLinkV2")));
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  if (argc != meetings::kArguments) return meetings::kBadArguments;
  const std::u16string side = argv[1], copies = argv[3], peerCopies = argv[4];
  if ((side != u"host" && side != u"controller") || (copies != u"0" && copies != u"1") ||
      (peerCopies != u"0" && peerCopies != u"1"))
    return meetings::kBadArguments;
  const Request request{side == u"host", argv[2], {copies == u"1", peerCopies == u"1"}};
  ProgramSide findings(argv[5]);
  if (!findings.Opened()) return meetings::kNoMeetings;
  HMODULE library = LoadLibraryW(TDFT_LIBRARY_NAME);
  if (library == nullptr) return meetings::kNoLibrary;
  const PFN_CREATE_TDFT_LINK_V2 create = CreateFunction(library);
  if (create == nullptr) {
    FreeLibrary(library);
    return meetings::kNoLibrary;
  }
  // Outlives the library: the link's last events may come on its own threads after the release.
  LinkEventWaiter events;
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue the copying thread's quit goes to
  const DWORD mainThread = GetCurrentThreadId();
  std::thread copying([&] {
    CopyOverTheCable(findings, create, events, request);
    PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  });
  PumpMessagesUntilQuit();
  copying.join();
  FreeLibrary(library);
  return findings.Failed() ? meetings::kFailed : meetings::kThrough;
}
