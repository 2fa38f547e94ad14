#include "testkit/two_computer_link.h"

#include <unistd.h>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "testkit/live_objects.h"
#include "testkit/loopback_port.h"

namespace tdft_test {

using platform::machine::ScenarioContext;

namespace {

constexpr char kMayEnd = 'e';
constexpr LONG kLibraryObjects = 1;  // the library's window

std::string EventName(ULONG event) {
  switch (event) {
    case TDFT_EVENT_LINK_UP: return "up";
    case TDFT_EVENT_LINK_DOWN: return "down";
    case TDFT_EVENT_PEER_CLOSED: return "peer-closed";
    case TDFT_EVENT_PEER_CHANGED: return "peer-changed";
    default: return std::to_string(event);
  }
}

void ReportLearnt(ScenarioContext& context, ITdftLink* link) {
  std::string peer;
  platform::Utf16ToUtf8(link->GetPeerName(), peer);
  context.Result("peer", peer);
  ITdftLinkInfo* info = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_ITdftLinkInfo, reinterpret_cast<void**>(&info)))) {
    ULONG transport = 0, local = 0, remote = 0;
    info->GetLocalSpeed(&transport, &local);
    info->GetPeerSpeed(nullptr, &remote);
    info->Release();
    context.Result("speeds", std::to_string(transport) + " " + std::to_string(local) + " " + std::to_string(remote));
  }
  std::string kinds;
  for (ULONG kind : {TDFT_CONNECTION_CONTROL, TDFT_CONNECTION_MASTER, TDFT_CONNECTION_SLAVE}) {
    ITdftConnection* connection = nullptr;
    if (FAILED(link->GetConnection(&connection, kind))) {
      kinds += "-";
      continue;
    }
    kinds += std::to_string(connection->GetConnectionType());
    connection->Release();
  }
  context.Result("connections", kinds);
  ITdftBrandControl* brand = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_ITdftBrandControl, reinterpret_cast<void**>(&brand)))) {
    context.Result("brand", std::to_string(brand->GetBrandId()));
    brand->Release();
  }
}

}  // namespace

void TakeComputerName(const ScenarioContext& context) {
  platform::win32::ComputerIdentity identity = platform::win32::CurrentComputerIdentity();
  identity.name = platform::WidenUtf8(context.ComputerName());
  platform::win32::SetComputerIdentity(identity);
}

bool ReportWhenUp(ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events) {
  if (!events.WaitFor(TDFT_EVENT_LINK_UP)) {
    context.Fail("no link-up");
    return false;
  }
  ReportLearnt(context, link);
  return true;
}

bool ExchangeWord(ScenarioContext& context, char word) {
  char theirs = 0;
  return ::write(context.CableFd(), &word, 1) == 1 && ::read(context.CableFd(), &theirs, 1) == 1 && theirs == word;
}

void EndLinkSide(ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events, const LinkSideAction& action) {
  if (action.awaited != 0) {
    if (::write(context.CableFd(), &kMayEnd, 1) != 1) context.Fail("the other side was not told to end");
    if (!events.WaitFor(action.awaited)) context.Fail("never heard " + EventName(action.awaited));
  } else {
    char word = 0;
    if (::read(context.CableFd(), &word, 1) != 1 || word != kMayEnd) context.Fail("the other side never looked");
    link->Shutdown(action.shutdownFlags);
  }
}

bool RunLinkSide(ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events, const LinkSideAction& action) {
  if (!ReportWhenUp(context, link, events)) return false;
  EndLinkSide(context, link, events, action);
  return true;
}

ITdftLink* StartTcpLink(ScenarioContext& context, BYTE role, LinkEventWaiter& events) {
  USHORT port = 0;
  if (role != 0) {
    port = kq_test::FreePort();
    if (port == 0) {
      context.Fail("no free port");
      return nullptr;
    }
  } else if (::read(context.CableFd(), &port, sizeof(port)) != sizeof(port)) {
    context.Fail("no port from the listener");
    return nullptr;
  }
  const TDFT_LINK_PARAMS params = events.TcpParams(role, port);
  ITdftLink* link = nullptr;
  if (CreateTdftLinkV2(&link, nullptr, &params) != S_OK) {
    context.Fail("no link");
    return nullptr;
  }
  // The listener starts before it hands out its port; the client tries until it is heard.
  const bool started = role != 0 ? link->Start() == S_OK && ::write(context.CableFd(), &port, sizeof(port)) == sizeof(port)
                                 : kq_test::UntilListening([&] { return link->Start() == S_OK; });
  if (started) return link;
  context.Fail("the link did not start");
  ReleaseLink(context, link);
  return nullptr;
}

ITdftLink* StartCableLink(ScenarioContext& context, bool host, const std::u16string& devicePath,
                          LinkEventWaiter& events) {
  const TDFT_LINK_PARAMS params = events.CableParams(host, devicePath);
  ITdftLink* link = nullptr;
  if (CreateTdftLinkV2(&link, nullptr, &params) != S_OK) {
    context.Fail("no link");
    return nullptr;
  }
  if (link->Start() == S_OK) return link;
  context.Fail("the link did not start");
  ReleaseLink(context, link);
  return nullptr;
}

void ReleaseLink(ScenarioContext& context, ITdftLink* link) {
  link->Release();
  if (!kq_test::UntilLiveObjectsAtMost(kLibraryObjects)) context.Fail("the link did not end");
}

void ReportEvents(ScenarioContext& context, LinkEventWaiter& events) {
  std::string heard;
  for (ULONG event : events.Events()) heard += (heard.empty() ? "" : " ") + EventName(event);
  context.Result("events", heard);
}

}  // namespace tdft_test
