// Two computers, each its own process, linked over TCP on loopback or over the cable between
// their link devices, work on each other's folders at the same time: each lists a folder of the
// other, makes two folders, moves one folder into them, deletes a tree and lists again. Each side
// records what its requests answered and, once both are through, what its own drive now holds;
// both must show the same work done, in both directions.
//
// The cable between the processes carries the listener's port, the word that a side's tree is
// ready and its link up, and the word that its work is through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/tdftapix/tdft_tree_delete.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "testkit/library_thread.h"
#include "testkit/link_computers.h"
#include "testkit/remote_files.h"
#include "testkit/scratch_drive.h"
#include "testkit/two_computer_link.h"

namespace {

namespace fs = std::filesystem;
using platform::machine::ScenarioContext;
using tdft_test::LinkEventWaiter;
using tdft_test::RemoteEntry;
using tdft_test::RemoteFiles;
using tdft_test::RemoteOutcome;
using tdlink::system_testing::LinkedComputer;

// The computers' clock scale on the cable: a busy machine's enumeration keeps the time it needs.
constexpr double kCableScale = 5;

// The tree each side offers the other, under C:\share; names that begin with a dot are listed
// and deleted like any other.
void MakeOwnTree(const fs::path& share) {
  fs::create_directories(share / "old");
  fs::create_directories(share / "tree" / "inner");
  fs::create_directories(share / "tree" / ".cache");
  std::ofstream(share / "a.txt") << "hello";
  std::ofstream(share / ".profile") << "dot";
  std::ofstream(share / "old" / "kept") << "kept";
  std::ofstream(share / "tree" / "top") << "top";
  std::ofstream(share / "tree" / ".keep") << "keep";
  std::ofstream(share / "tree" / ".cache" / "entry") << "entry";
  std::ofstream(share / "tree" / "inner" / "leaf") << "leaf";
}

// Every path under `folder`, sorted, folders with a trailing slash.
std::string DescribeOwnTree(const fs::path& folder) {
  std::vector<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    paths.push_back(item.path().lexically_relative(folder).generic_string() + (item.is_directory() ? "/" : ""));
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : " ") + path;
  return text;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A listing's entries, sorted: folders with a trailing slash, files with their size.
std::string DescribeListing(const std::vector<RemoteEntry>& entries) {
  std::vector<std::string> names;
  for (const RemoteEntry& entry : entries) {
    const bool folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    names.push_back(Narrow(entry.name) + (folder ? "/" : ":" + std::to_string(entry.size)));
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

std::string Describe(const RemoteOutcome& outcome) {
  return outcome.hr == S_OK ? std::to_string(outcome.rpCode) : "hr " + std::to_string(outcome.hr);
}

// Both sides write their word, then read the other's; false when that does not pass.
// The requests on the other side's C:\share, in order; their answers as "remote".
void WorkOnTheirs(ScenarioContext& context, RemoteFiles& files) {
  std::vector<RemoteEntry> entries;
  const auto list = [&](const std::u16string& folder) {
    const RemoteOutcome outcome = files.ListFolder(folder, entries);
    return Describe(outcome) + " [" + DescribeListing(entries) + "]";
  };
  const std::pair<const char*, std::function<std::string()>> steps[] = {
      {"list", [&] { return list(u"C:\\share"); }},
      {"make", [&] { return Describe(files.MakeFolder(u"C:\\share\\made")); }},
      {"make", [&] { return Describe(files.MakeFolder(u"C:\\share\\made\\deeper")); }},
      {"move", [&] { return Describe(files.Move(u"C:\\share\\old", u"C:\\share\\made\\old")); }},
      {"delete", [&] { return Describe(files.Delete(u"C:\\share\\tree", TDFT_DELETE_FOLDER)); }},
      {"list", [&] { return list(u"C:\\share\\"); }},
      {"list", [&] { return list(u"C:\\share\\made"); }},
  };
  std::string answers;
  for (const auto& [what, step] : steps) answers += (answers.empty() ? "" : "; ") + std::string(what) + " " + step();
  context.Result("remote", answers);
}

// One side's whole part once its link is started: its tree is offered, it works on the other's,
// and when both are through it records what its own drive holds.
void WorkOnEachOther(ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events) {
  const fs::path share = platform::win32::DriveMap::Find('C')->folder / "share";
  MakeOwnTree(share);
  if (!tdft_test::ReportWhenUp(context, link, events)) return;
  if (!tdft_test::ExchangeWord(context, 'r')) return context.Fail("the other side never got ready");
  RemoteFiles files(link, events);
  if (!files.Connected()) return context.Fail("no master connection");
  WorkOnTheirs(context, files);
  if (!tdft_test::ExchangeWord(context, 'd')) return context.Fail("the other side never finished");
  context.Result("mine", DescribeOwnTree(share));
}

int FoldersTcpSide(ScenarioContext& context, BYTE role) {
  tdft_test::TakeComputerName(context);
  tdft_test::ScratchDrive drive;
  if (!drive.Mounted()) return 1;
  tdft_test::LibraryThread library;
  LinkEventWaiter events;
  ITdftLink* link = tdft_test::StartTcpLink(context, role, events);
  if (link != nullptr) {
    WorkOnEachOther(context, link, events);
    tdft_test::ReleaseLink(context, link);
  }
  return 0;
}

void CableSide(ScenarioContext& context, LinkedComputer& computer) {
  tdft_test::LibraryThread library;
  LinkEventWaiter events;
  ITdftLink* link = tdft_test::StartCableLink(context, computer.host, computer.devicePath, events);
  if (link == nullptr) return;
  WorkOnEachOther(context, link, events);
  tdft_test::ReleaseLink(context, link);
}

TD_COMPUTER_SCENARIO(TcpListenerFolders) { return FoldersTcpSide(context, 1); }
TD_COMPUTER_SCENARIO(TcpClientFolders) { return FoldersTcpSide(context, 0); }
TD_COMPUTER_SCENARIO(HostCableFolders) { return tdlink::system_testing::RunLinkSide(context, true, CableSide); }
TD_COMPUTER_SCENARIO(ControllerCableFolders) {
  return tdlink::system_testing::RunLinkSide(context, false, CableSide);
}

struct Transport {
  const char* what;
  const char* host;
  const char* controller;
  bool cable;
};

void PrintTo(const Transport& transport, std::ostream* out) { *out << transport.what; }

class TdftTwoComputerFolders : public ::testing::TestWithParam<Transport> {};

TEST_P(TdftTwoComputerFolders, EachSideListsMakesMovesAndDeletesTheOthersFolders) {
  using namespace tdlink::system_testing;
  const Transport& transport = GetParam();
  ComputersFolder folder;
  LinkSide host = HostSide(), controller = ControllerSide();
  host.timeScale = controller.timeScale = kCableScale;
  const auto settings = [&](const char* name, const LinkSide& side) {
    return transport.cable ? folder.Write(name, side) : std::string();
  };
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", transport.host, settings("TDHOST", host)},
                                                    {"TDCTRL", transport.controller, settings("TDCTRL", controller)},
                                                    std::chrono::seconds(60));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["peer"], "TDCTRL");
  EXPECT_EQ(outcome.second.results["peer"], "TDHOST");
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["remote"],
              "list 0 [.profile:3 a.txt:5 old/ tree/]; make 0; make 0; move 0; delete 0; "
              "list 0 [.profile:3 a.txt:5 made/]; list 0 [deeper/ old/]")
        << side->computerName;
    EXPECT_EQ(side->results["mine"], ".profile a.txt made/ made/deeper/ made/old/ made/old/kept")
        << side->computerName;
    if (transport.cable) { EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName; }
  }
}

INSTANTIATE_TEST_SUITE_P(OverEachTransport, TdftTwoComputerFolders,
                         ::testing::Values(Transport{"Tcp", "TcpListenerFolders", "TcpClientFolders", false},
                                           Transport{"Cable", "HostCableFolders", "ControllerCableFolders", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
