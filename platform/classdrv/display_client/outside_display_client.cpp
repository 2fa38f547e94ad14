#include "outside_display_client.h"

#include <algorithm>

#include "../../kernel/pnp_syscalls.h"
#include "slot_connection.h"
#include "tdbus_display_guid.h"

namespace platform::classdrv {
namespace {

GUID AssociationInterface(ULONG number) {
  GUID guid = GUID_DEVINTERFACE_TDBUS_ASSOCIATION;
  guid.Data1 += number;
  return guid;
}

// The link display number whose association interface class `guid` is; false for another class.
bool NumberOfInterface(const GUID& guid, ULONG* number) {
  GUID base = guid;
  base.Data1 = GUID_DEVINTERFACE_TDBUS_ASSOCIATION.Data1;
  ULONG offset = guid.Data1 - GUID_DEVINTERFACE_TDBUS_ASSOCIATION.Data1;
  if (!(base == GUID_DEVINTERFACE_TDBUS_ASSOCIATION) || offset >= kWatchedDisplayNumbers) return false;
  *number = offset;
  return true;
}

// The enabled interfaces of `guid`.
std::vector<std::u16string> EnabledInterfaces(const GUID& guid) {
  std::vector<std::u16string> names;
  PWSTR list = nullptr;
  if (!NT_SUCCESS(IoGetDeviceInterfaces(&guid, nullptr, 0, &list))) return names;
  for (PWSTR name = list; *name != 0; name += std::char_traits<char16_t>::length(name) + 1) names.emplace_back(name);
  ExFreePool(list);
  return names;
}

}  // namespace

OutsideDisplayClient::OutsideDisplayClient(VirtualMonitorHost& host) : host_(host) {
  worker_ = std::thread([this] { RunWorker(); });
  ULONG queue = 0;
  if (NtCreatePlugPlayEventQueue(&queue) != STATUS_SUCCESS) return;
  for (ULONG n = 0; n < kWatchedDisplayNumbers; ++n) {
    GUID guid = AssociationInterface(n);
    ULONG filter = 0;
    if (NtAddPlugPlayInterfaceFilter(queue, &guid, &filter) != STATUS_SUCCESS) {
      NtClosePlugPlayEventQueue(queue);
      return;
    }
  }
  queue_ = queue;
  // Associations made before the client started; one that also arrives as an event is served once.
  for (ULONG n = 0; n < kWatchedDisplayNumbers; ++n)
    for (const std::u16string& name : EnabledInterfaces(AssociationInterface(n)))
      Post([this, n, name] { Arrived(n, name); });
  watcher_ = std::thread([this] { RunWatcher(); });
}

OutsideDisplayClient::~OutsideDisplayClient() {
  if (queue_ != 0) NtClosePlugPlayEventQueue(queue_);
  if (watcher_.joinable()) watcher_.join();
  Post([this] {
    for (auto& [number, connection] : active_) connection->Close();
    active_.clear();
  });
  {
    std::lock_guard guard(lock_);
    ending_ = true;
  }
  workArrived_.notify_all();
  worker_.join();
}

std::vector<ULONG> OutsideDisplayClient::ServedNumbers() {
  std::vector<SlotConnection*> connections;
  {
    std::lock_guard guard(lock_);
    for (const auto& connection : all_) connections.push_back(connection.get());
  }
  std::vector<ULONG> numbers;
  for (SlotConnection* connection : connections)
    if (connection->Serving()) numbers.push_back(connection->Number());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void OutsideDisplayClient::Post(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    work_.push_back(std::move(work));
  }
  workArrived_.notify_one();
}

void OutsideDisplayClient::RunWorker() {
  std::unique_lock guard(lock_);
  for (;;) {
    workArrived_.wait(guard, [this] { return ending_ || !work_.empty(); });
    if (work_.empty()) return;
    std::function<void()> work = std::move(work_.front());
    work_.pop_front();
    guard.unlock();
    work();
    guard.lock();
  }
}

void OutsideDisplayClient::RunWatcher() {
  for (;;) {
    PNP_USER_EVENT event{};
    if (NtGetPlugPlayEvent(queue_, nullptr, &event) != STATUS_SUCCESS) return;
    ULONG number = 0;
    if (!NumberOfInterface(event.InterfaceClassGuid, &number)) continue;
    std::u16string name(event.Name);
    if (event.Kind == PnpEventInterfaceArrival)
      Post([this, number, name] { Arrived(number, name); });
    else if (event.Kind == PnpEventInterfaceRemoval)
      Post([this, number, name] { Removed(number, name); });
  }
}

void OutsideDisplayClient::Arrived(ULONG number, const std::u16string& name) {
  if (active_.count(number) != 0) return;
  auto connection = std::make_unique<SlotConnection>(host_, number, name,
                                                     [this](std::function<void()> work) { Post(std::move(work)); });
  SlotConnection* opened = connection.get();
  {
    std::lock_guard guard(lock_);
    all_.push_back(std::move(connection));
  }
  if (opened->Open()) active_[number] = opened;
}

void OutsideDisplayClient::Removed(ULONG number, const std::u16string&) {
  auto it = active_.find(number);
  if (it == active_.end()) return;
  it->second->Close();
  active_.erase(it);
}

}  // namespace platform::classdrv
