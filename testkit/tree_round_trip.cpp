#include "testkit/tree_round_trip.h"

#include <cstdio>
#include <filesystem>

#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/file_api.h"
#include "testkit/folder_copy.h"
#include "testkit/remote_files.h"

namespace tdft_test {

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

// True when the tree came back, to be checked once both sides are through.
bool CopyThereAndBack(RoundTripSide& side, RemoteFiles& remote, const std::u16string& there) {
  const auto start = std::chrono::steady_clock::now();
  const FolderCopyOutcome sent = CopyFolderTo(remote, kWork + u"\\source", there);
  const auto sentAt = std::chrono::steady_clock::now();
  if (!sent.Succeeded()) {
    side.Fail("to the peer: " + sent.failure);
    return false;
  }
  side.Sent();
  const FolderCopyOutcome fetched = CopyFolderFrom(remote, there, kWork + u"\\back");
  const auto fetchedAt = std::chrono::steady_clock::now();
  if (!fetched.Succeeded()) {
    side.Fail("back from the peer: " + fetched.failure);
    return false;
  }
  side.Result("bytes", std::to_string(sent.bytes));
  side.Result("to peer seconds", Seconds(sentAt - start));
  side.Result("back seconds", Seconds(fetchedAt - sentAt));
  return true;
}

void CheckBack(RoundTripSide& side) {
  const std::string difference = CompareTrees(kWork + u"\\source", kWork + u"\\back");
  if (!difference.empty()) return side.Fail("back from the peer: " + difference);
  side.Result("round trip", "same");
}

void CheckArrived(RoundTripSide& side, const std::u16string& from) {
  const std::string difference = CompareTrees(kWork + u"\\source", from);
  if (!difference.empty()) return side.Fail("arrived from the peer: " + difference);
  side.Result("arrived", "same");
}

}  // namespace

bool RunTreeRoundTrip(RoundTripSide& side, const std::u16string& computerName, ITdftLink* link, LinkEventWaiter& events,
                      const TreeLayout& layout, const CopyRoles& roles, std::chrono::seconds perRequest) {
  const std::filesystem::path work = FreshWorkFolder();
  // A side that cannot build its tree still meets the other, which would otherwise wait for it.
  std::string failure = work.empty()                               ? "no drive C:"
                        : CreateDirectoryW(kWork.c_str(), nullptr) ? BuildTree(kWork + u"\\source", layout)
                                                                   : "cannot make the work folder";
  if (!failure.empty()) side.Fail(failure);
  if (!side.Meet(kReady)) {
    side.Fail("the peer never got ready");
    return false;
  }
  bool cameBack = false;
  if (roles.copies && failure.empty()) {
    RemoteFiles remote(link, events, perRequest);
    if (!remote.Connected()) side.Fail("no master connection");
    if (remote.Connected()) cameBack = CopyThereAndBack(side, remote, kWork + u"\\from-" + computerName);
  }
  if (!side.Meet(kThrough)) {
    side.Fail("the peer never got through");
    return false;
  }
  if (cameBack) CheckBack(side);
  if (roles.peerCopies && failure.empty()) CheckArrived(side, kWork + u"\\from-" + std::u16string(link->GetPeerName()));
  std::error_code ignored;
  if (!work.empty()) std::filesystem::remove_all(work, ignored);
  return true;
}

}  // namespace tdft_test
