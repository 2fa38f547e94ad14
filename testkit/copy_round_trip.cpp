#include "testkit/copy_round_trip.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/file_api.h"
#include "testkit/folder_copy.h"
#include "testkit/library_thread.h"
#include "testkit/remote_files.h"
#include "testkit/scratch_drive.h"
#include "testkit/two_computer_link.h"

namespace tdft_test {

using platform::machine::ScenarioContext;

namespace {

constexpr char kReady = 's';
constexpr char kThrough = 'd';
const std::u16string kWork = u"C:\\copy-run";

// The work folder's host folder, emptied of an earlier run's leftovers.
std::filesystem::path FreshWorkFolder() {
  const auto drive = platform::win32::DriveMap::Find(u'C');
  if (!drive) return {};
  const std::filesystem::path folder = drive->folder / "copy-run";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return folder;
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6f", std::chrono::duration<double>(elapsed).count());
  return text;
}

void CopyThereAndBack(ScenarioContext& context, RemoteFiles& remote, const std::u16string& there) {
  const auto start = std::chrono::steady_clock::now();
  const FolderCopyOutcome sent = CopyFolderTo(remote, kWork + u"\\source", there);
  const auto sentAt = std::chrono::steady_clock::now();
  if (!sent.Succeeded()) return context.Fail("to the peer: " + sent.failure);
  const FolderCopyOutcome fetched = CopyFolderFrom(remote, there, kWork + u"\\back");
  const auto fetchedAt = std::chrono::steady_clock::now();
  if (!fetched.Succeeded()) return context.Fail("back from the peer: " + fetched.failure);
  context.Result("bytes", std::to_string(sent.bytes));
  context.Result("to peer seconds", Seconds(sentAt - start));
  context.Result("back seconds", Seconds(fetchedAt - sentAt));
  const std::string difference = CompareTrees(kWork + u"\\source", kWork + u"\\back");
  if (!difference.empty()) return context.Fail("back from the peer: " + difference);
  context.Result("round trip", "same");
}

void CheckArrived(ScenarioContext& context, const std::u16string& from) {
  const std::string difference = CompareTrees(kWork + u"\\source", from);
  if (!difference.empty()) return context.Fail("arrived from the peer: " + difference);
  context.Result("arrived", "same");
}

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
  const std::filesystem::path work = FreshWorkFolder();
  if (work.empty()) return context.Fail("no drive C:");
  std::string failure = CreateDirectoryW(kWork.c_str(), nullptr) ? BuildTree(kWork + u"\\source", layout)
                                                                  : "cannot make the work folder";
  if (!failure.empty()) context.Fail(failure);
  if (!ExchangeWord(context, kReady)) return context.Fail("the peer never got ready");
  if (roles.copies && failure.empty()) {
    RemoteFiles remote(link, events, perRequest);
    if (!remote.Connected()) context.Fail("no master connection");
    if (remote.Connected())
      CopyThereAndBack(context, remote, kWork + u"\\from-" + platform::WidenUtf8(context.ComputerName()));
  }
  if (!ExchangeWord(context, kThrough)) return context.Fail("the peer never got through");
  if (roles.peerCopies && failure.empty()) CheckArrived(context, kWork + u"\\from-" + std::u16string(link->GetPeerName()));
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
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
