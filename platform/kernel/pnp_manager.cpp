#include "pnp_manager_control.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <future>
#include <set>
#include <thread>

#include "../base/string_list.h"
#include "../base/utf16_text.h"
#include "../base/verifier.h"
#include "cm_resources_control.h"
#include "device_interface_control.h"
#include "device_object_control.h"
#include "driver_loader.h"
#include "driver_object_control.h"
#include "irql_control.h"
#include "object_manager_control.h"
#include "pnp_driver_install.h"
#include "pnp_event_queue.h"
#include "pnp_requests.h"
#include "pool.h"
#include "registry_key_control.h"
#include "registry_types.h"

namespace platform::kernel::pnp {
namespace {

// ---- The manager's thread -----------------------------------------------------------------------

struct Worker {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>> actions;
  bool busy = false;
  bool started = false;
  std::thread::id thread;
};

Worker& TheWorker() {
  static Worker* worker = new Worker();  // its thread runs as long as the process
  return *worker;
}

void RunActions(Worker& w) {
  std::unique_lock<std::mutex> guard(w.lock);
  w.thread = std::this_thread::get_id();
  while (true) {
    w.changed.wait(guard, [&] { return !w.actions.empty(); });
    std::function<void()> action = std::move(w.actions.front());
    w.actions.pop_front();
    w.busy = true;
    guard.unlock();
    action();
    guard.lock();
    w.busy = false;
    w.changed.notify_all();
  }
}

void QueueAction(std::function<void()> action) {
  Worker& w = TheWorker();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.started) {
    w.started = true;
    std::thread([&w] { RunActions(w); }).detach();
  }
  w.actions.push_back(std::move(action));
  w.changed.notify_all();
}

bool OnWorkerThread() {
  Worker& w = TheWorker();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.started && w.thread == std::this_thread::get_id();
}

// Runs `action` on the manager's thread and waits for its result.
template <typename Action>
auto RunOnPnpThread(Action action) -> decltype(action()) {
  if (OnWorkerThread()) {
    VerifierFail("a waiting Plug and Play call made from the PnP manager's own thread (a driver's Plug and Play path)");
    return decltype(action())();
  }
  std::packaged_task<decltype(action())()> task(std::move(action));
  auto result = task.get_future();
  QueueAction([&task] { task(); });
  return result.get();
}

// ---- Node state ---------------------------------------------------------------------------------

void SetState(DeviceNode* node, NodeState state, ULONG problem = kProblemNone) {
  std::lock_guard<std::mutex> guard(TreeLock());
  node->state = state;
  node->problem = problem;
}

void SetStarting(DeviceNode* node, bool starting) {
  std::lock_guard<std::mutex> guard(TreeLock());
  node->starting = starting;
}

bool HasStack(const DeviceNode* node) { return HasDriverStack(node->state); }

LONG OpenFilesOnStack(PDEVICE_OBJECT pdo) {
  LONG open = 0;
  for (PDEVICE_OBJECT device = pdo; device != nullptr; device = device->AttachedDevice)
    open += __atomic_load_n(&device->ReferenceCount, __ATOMIC_SEQ_CST);
  return open;
}

std::vector<std::u16string> PathsOf(const std::vector<DeviceNode*>& nodes) {
  std::vector<std::u16string> paths;
  for (DeviceNode* node : nodes) paths.push_back(node->instancePath);
  return paths;
}

// ---- Drivers ------------------------------------------------------------------------------------

// Drivers the manager loaded itself, by service key path.
struct Drivers {
  std::mutex lock;
  std::map<PDRIVER_OBJECT, std::u16string> loadedHere;
};

Drivers& TheDrivers() {
  static Drivers* drivers = new Drivers();
  return *drivers;
}

PDRIVER_OBJECT LoadedDriver(std::u16string_view service) {
  PVOID object = nullptr;
  std::u16string rest;
  if (!NT_SUCCESS(LookupObject(u"\\Driver\\" + std::u16string(service), false, &object, &rest))) return nullptr;
  bool isDriver = TypeOfObject(object) == *IoDriverObjectType && rest.empty();
  ObfDereferenceObject(object);  // a driver with devices is kept by them; the manager's thread adds them
  return isDriver ? static_cast<PDRIVER_OBJECT>(object) : nullptr;
}

PDRIVER_OBJECT DriverOfService(std::u16string_view service) {
  if (PDRIVER_OBJECT driver = LoadedDriver(service)) return driver;
  std::u16string key = std::u16string(kServicesKeyPath) + std::u16string(service);
  PDRIVER_OBJECT driver = nullptr;
  if (!NT_SUCCESS(LoadServiceDriver(key, &driver)) || driver == nullptr) return nullptr;
  Drivers& d = TheDrivers();
  std::lock_guard<std::mutex> guard(d.lock);
  d.loadedHere[driver] = key;
  return driver;
}

// A driver goes once none of its device objects exists: a deleted one that is still referenced
// (a completion routine of the driver's that has not returned holds it) keeps the image, and its
// freeing brings the manager back here.
void UnloadUnusedDrivers() {
  Drivers& d = TheDrivers();
  std::vector<std::u16string> unused;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    for (auto it = d.loadedHere.begin(); it != d.loadedHere.end();) {
      if (!DriverHasDeviceObjects(it->first)) {
        unused.push_back(it->second);
        it = d.loadedHere.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::u16string& key : unused) UnloadServiceDriver(key);
}

NTSTATUS NTAPI CallAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDRIVER_ADD_DEVICE addDevice = driver->DriverExtension->AddDevice;
  if (addDevice == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  DriverScope scope(driver);
  std::string what = "AddDevice of driver " + DriverNameOf(driver);
  return CallCheckingIrql(what.c_str(), [&] { return addDevice(driver, pdo); });
}

// ---- Requests to a node -------------------------------------------------------------------------

std::vector<std::u16string> TakeIdStrings(ULONG_PTR information, bool list) {
  std::vector<std::u16string> strings;
  auto* text = reinterpret_cast<PWSTR>(information);
  if (text == nullptr) return strings;
  for (PWSTR at = text; *at != 0;) {
    std::u16string s(at);
    at += s.size() + 1;
    strings.push_back(std::move(s));
    if (!list) break;
  }
  ExFreePool(text);
  return strings;
}

std::vector<std::u16string> QueryIds(PDEVICE_OBJECT device, BUS_QUERY_ID_TYPE type) {
  RequestResult r = SendPnpRequest(device, IRP_MN_QUERY_ID, [type](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = type; });
  if (!NT_SUCCESS(r.status)) return {};
  return TakeIdStrings(r.information, type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs);
}

DEVICE_CAPABILITIES QueryCapabilities(PDEVICE_OBJECT device, const DEVICE_CAPABILITIES* known) {
  DEVICE_CAPABILITIES caps{};
  if (known != nullptr) {
    caps = *known;
  } else {
    caps.Size = sizeof(DEVICE_CAPABILITIES);
    caps.Version = 1;
    caps.Address = 0xFFFFFFFF;
    caps.UINumber = 0xFFFFFFFF;
  }
  DEVICE_CAPABILITIES answer = caps;
  RequestResult r = SendPnpRequest(device, IRP_MN_QUERY_CAPABILITIES,
                                   [&answer](PIO_STACK_LOCATION s) { s->Parameters.DeviceCapabilities.Capabilities = &answer; });
  return NT_SUCCESS(r.status) ? answer : caps;
}

std::vector<UCHAR> QueryResources(PDEVICE_OBJECT device) {
  RequestResult r = SendPnpRequest(device, IRP_MN_QUERY_RESOURCES);
  auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(r.information);
  if (!NT_SUCCESS(r.status) || list == nullptr) return {};
  const auto* bytes = reinterpret_cast<const UCHAR*>(list);
  std::vector<UCHAR> copy(bytes, bytes + ResourceListSize(list));
  ExFreePool(list);
  return copy;
}

NTSTATUS SendSimple(DeviceNode* node, UCHAR minor) { return SendPnpRequest(node->pdo, minor).status; }

// IRP_MN_REMOVE_DEVICE to the node's stack; the node goes when its bus no longer reports it.
void RemoveNode(DeviceNode* node) {
  SendSimple(node, IRP_MN_REMOVE_DEVICE);
  if (!node->missing) {
    DisableInterfacesOfDevice(node->instancePath);
    SetState(node, NodeState::kRemoved, kProblemWillBeRemoved);
    return;
  }
  ForgetInterfacesOfDevice(node->instancePath);
  PDEVICE_OBJECT pdo = node->pdo;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    DeleteNodeLocked(node);
  }
  ObfDereferenceObject(pdo);
}

// ---- Enumeration --------------------------------------------------------------------------------

ULONG HashOf(std::u16string_view text) {
  ULONG hash = 2166136261u;
  for (char16_t c : text) {
    hash ^= UpcaseChar(c);
    hash *= 16777619u;
  }
  return hash;
}

int DepthOf(const DeviceNode* node) {
  int depth = 0;
  for (; node != nullptr; node = node->parent) ++depth;
  return depth;
}

std::u16string UniqueInstanceId(const DeviceNode* parent, const std::u16string& instanceId) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%d&%x&0&", DepthOf(parent), HashOf(parent->instancePath));
  return WidenUtf8(prefix) + instanceId;
}

// False when a node holds `path` already. A missing node, waiting for its handles to close, holds
// it only until it is removed: the bus's new device waits for that, as a device plugged back in
// before its old node is gone must. Any other holder is a bus's fault.
bool InstancePathFree(DeviceNode* parent, const std::u16string& path) {
  std::lock_guard<std::mutex> guard(TreeLock());
  DeviceNode* holder = FindNodeLocked(path);
  if (holder == nullptr) return true;
  if (holder->missing) {
    parent->reportsWaitingChild = true;
  } else {
    VerifierFail("two PDOs report the instance path " + NarrowUtf16(path));
  }
  return false;
}

// Asks a new PDO who it is. Null when it gives no device ID or its instance path is taken.
std::unique_ptr<DeviceNode> IdentifyPdo(DeviceNode* parent, PDEVICE_OBJECT pdo) {
  auto node = std::make_unique<DeviceNode>();
  node->pdo = pdo;
  std::vector<std::u16string> deviceId = QueryIds(pdo, BusQueryDeviceID);
  if (deviceId.empty() || deviceId[0].empty()) {
    VerifierFail("a PDO reported by " + DriverNameOf(pdo->DriverObject) + " answered no device ID");
    return nullptr;
  }
  node->deviceId = deviceId[0];
  std::vector<std::u16string> instanceId = QueryIds(pdo, BusQueryInstanceID);
  node->instanceId = instanceId.empty() ? u"0" : instanceId[0];
  node->hardwareIds = QueryIds(pdo, BusQueryHardwareIDs);
  node->compatibleIds = QueryIds(pdo, BusQueryCompatibleIDs);
  node->capabilities = QueryCapabilities(pdo, nullptr);
  std::u16string instance = node->capabilities.UniqueID ? node->instanceId : UniqueInstanceId(parent, node->instanceId);
  node->instancePath = node->deviceId + u"\\" + instance;
  if (NameOfObject(pdo).empty()) {
    VerifierFail("the PDO of " + NarrowUtf16(node->instancePath) + " has no name (create PDOs with FILE_AUTOGENERATED_DEVICE_NAME)");
    return nullptr;
  }
  if (!InstancePathFree(parent, node->instancePath)) return nullptr;
  node->rawResources = QueryResources(pdo);
  node->translatedResources = node->rawResources;
  return node;
}

void EnumerateBus(DeviceNode* bus);

bool StartNode(DeviceNode* node) {
  PCM_RESOURCE_LIST raw = CopyResourceListToPool(
      node->rawResources.empty() ? nullptr : reinterpret_cast<const CM_RESOURCE_LIST*>(node->rawResources.data()));
  PCM_RESOURCE_LIST translated = CopyResourceListToPool(
      node->translatedResources.empty() ? nullptr : reinterpret_cast<const CM_RESOURCE_LIST*>(node->translatedResources.data()));
  SetStarting(node, true);
  RequestResult r = SendPnpRequest(node->pdo, IRP_MN_START_DEVICE, [&](PIO_STACK_LOCATION s) {
    s->Parameters.StartDevice.AllocatedResources = raw;
    s->Parameters.StartDevice.AllocatedResourcesTranslated = translated;
  });
  SetStarting(node, false);
  if (raw != nullptr) ExFreePool(raw);
  if (translated != nullptr) ExFreePool(translated);
  if (!NT_SUCCESS(r.status)) {
    SendSimple(node, IRP_MN_REMOVE_DEVICE);
    SetState(node, NodeState::kNoDriver, kProblemFailedStart);
    return false;
  }
  DEVICE_CAPABILITIES caps = QueryCapabilities(node->pdo, &node->capabilities);
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    node->capabilities = caps;
    node->state = NodeState::kStarted;
    node->problem = kProblemNone;
  }
  AnnounceInterfacesOfDevice(node->instancePath);
  return true;
}

// Chooses, loads and adds the node's drivers; false (with the node's problem set) when the stack
// cannot be built.
bool BuildStack(DeviceNode* node) {
  StackServices stack;
  if (!ChooseStackServices(*node, &stack)) {
    // A raw device runs without drivers of its own: its bus driver serves it.
    if (node->capabilities.RawDeviceOK) return true;
    SetState(node, NodeState::kNoDriver, kProblemFailedInstall);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    node->service = stack.services[stack.functionIndex];
  }
  bool added = false;
  for (const std::u16string& service : stack.services) {
    PDRIVER_OBJECT driver = DriverOfService(service);
    NTSTATUS status = driver == nullptr ? STATUS_OBJECT_NAME_NOT_FOUND : CallAddDevice(driver, node->pdo);
    if (!NT_SUCCESS(status)) {
      if (added) SendSimple(node, IRP_MN_REMOVE_DEVICE);
      SetState(node, NodeState::kNoDriver, kProblemFailedAdd);
      return false;
    }
    added = true;
  }
  return true;
}

void BringUp(DeviceNode* node) {
  if (BuildStack(node) && StartNode(node)) EnumerateBus(node);
}

std::vector<PDEVICE_OBJECT> ReportedChildren(DeviceNode* bus, bool* answered) {
  *answered = true;
  if (bus == RootNode()) return ReportedRootPdos();
  RequestResult r = SendPnpRequest(bus->pdo, IRP_MN_QUERY_DEVICE_RELATIONS,
                                   [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = BusRelations; });
  std::vector<PDEVICE_OBJECT> children;
  auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(r.information);
  if (!NT_SUCCESS(r.status)) {
    *answered = false;
  } else if (relations != nullptr) {
    children.assign(relations->Objects, relations->Objects + relations->Count);
    ExFreePool(relations);
  }
  return children;
}

void SurpriseRemove(DeviceNode* gone);
void FinishRemovals();

void EnumerateBus(DeviceNode* bus) {
  if (bus != RootNode() && bus->state != NodeState::kStarted) return;
  bool answered = false;
  std::vector<PDEVICE_OBJECT> reported = ReportedChildren(bus, &answered);
  if (!answered) return;
  std::vector<DeviceNode*> gone;
  for (DeviceNode* child : bus->children)
    if (!child->missing && std::find(reported.begin(), reported.end(), child->pdo) == reported.end()) gone.push_back(child);
  for (DeviceNode* child : gone) SurpriseRemove(child);
  for (PDEVICE_OBJECT pdo : reported) {
    bool known;
    {
      std::lock_guard<std::mutex> guard(TreeLock());
      known = FindNodeOfPdoLocked(pdo) != nullptr;
    }
    if (known) {
      ObfDereferenceObject(pdo);
      continue;
    }
    std::unique_ptr<DeviceNode> node = IdentifyPdo(bus, pdo);
    if (node == nullptr) {
      ObfDereferenceObject(pdo);
      continue;
    }
    DeviceNode* added = node.get();
    {
      std::lock_guard<std::mutex> guard(TreeLock());
      InsertNodeLocked(bus, std::move(node));
    }
    BringUp(added);
  }
  FinishRemovals();
}

// ---- Removal ------------------------------------------------------------------------------------

// The bus no longer reports `gone`: its subtree is surprise-removed and removed when its handles
// are closed.
void SurpriseRemove(DeviceNode* gone) {
  std::vector<DeviceNode*> subtree;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    subtree = SubtreeChildrenFirstLocked(gone);
    for (DeviceNode* node : subtree) node->missing = true;
  }
  std::vector<DeviceNode*> told;
  for (DeviceNode* node : subtree) {
    if (!HasStack(node)) continue;
    SendSimple(node, IRP_MN_SURPRISE_REMOVAL);
    SetState(node, NodeState::kSurpriseRemoved);
    DisableInterfacesOfDevice(node->instancePath);
    told.push_back(node);
  }
  PostHandleEvents(PnpEventHandleRemoveComplete, PathsOf(told));
}

// Enumerates the bus at `busPath` again, in an action of its own, if it is still there.
void EnumerateAgainLater(const std::u16string& busPath) {
  QueueAction([busPath] {
    DeviceNode* bus = nullptr;
    {
      std::lock_guard<std::mutex> guard(TreeLock());
      bus = FindNodeLocked(busPath);
    }
    if (bus != nullptr && !bus->missing) EnumerateBus(bus);
  });
}

// The removal of `node` may free the instance path a device its parent reports waits for.
void WakeWaitingSibling(DeviceNode* node) {
  DeviceNode* parent = node->parent;
  std::u16string busPath;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    if (parent == nullptr || !parent->reportsWaitingChild || parent->missing) return;
    parent->reportsWaitingChild = false;
    busPath = parent->instancePath;
  }
  EnumerateAgainLater(busPath);
}

// Removes every missing node whose children are gone and whose stack has no open file left.
void FinishRemovals() {
  bool removed = true;
  while (removed) {
    removed = false;
    std::vector<DeviceNode*> candidates;
    {
      std::lock_guard<std::mutex> guard(TreeLock());
      candidates = SubtreeChildrenFirstLocked(RootNode());
    }
    for (DeviceNode* node : candidates) {
      if (node == RootNode() || !node->missing || !node->children.empty()) continue;
      if (node->state == NodeState::kSurpriseRemoved && OpenFilesOnStack(node->pdo) > 0) continue;
      WakeWaitingSibling(node);
      RemoveNode(node);
      removed = true;
      break;  // the tree changed: look again
    }
  }
  UnloadUnusedDrivers();
}

NTSTATUS RemoveOnRequest(DeviceNode* target) {
  if (target == RootNode()) return STATUS_INVALID_DEVICE_REQUEST;
  if (!HasStack(target) && target->state != NodeState::kNoDriver) return STATUS_INVALID_DEVICE_STATE;
  std::vector<DeviceNode*> subtree;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    subtree = SubtreeChildrenFirstLocked(target);
  }
  std::vector<std::u16string> paths = PathsOf(subtree);
  if (QueryRemoveOfHandles(paths)) {
    PostHandleEvents(PnpEventHandleQueryRemoveFailed, paths);
    return STATUS_UNSUCCESSFUL;
  }
  std::vector<std::pair<DeviceNode*, NodeState>> asked;
  for (DeviceNode* node : subtree) {
    if (!HasStack(node)) continue;
    asked.emplace_back(node, node->state);
    NTSTATUS status = SendSimple(node, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status)) {
      for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
        SendSimple(it->first, IRP_MN_CANCEL_REMOVE_DEVICE);
        SetState(it->first, it->second);
      }
      PostHandleEvents(PnpEventHandleQueryRemoveFailed, paths);
      return status;
    }
    SetState(node, NodeState::kRemovePending);
  }
  PostHandleEvents(PnpEventHandleRemovePending, paths);
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    for (DeviceNode* node : subtree)
      if (node != target) node->missing = true;  // their bus, below the target, goes with it
  }
  for (DeviceNode* node : subtree) RemoveNode(node);
  PostHandleEvents(PnpEventHandleRemoveComplete, paths);
  UnloadUnusedDrivers();
  return STATUS_SUCCESS;
}

NTSTATUS RestartOnRequest(DeviceNode* node) {
  if (node == RootNode() || node->state != NodeState::kStarted) return STATUS_INVALID_DEVICE_STATE;
  NTSTATUS status = SendSimple(node, IRP_MN_QUERY_STOP_DEVICE);
  if (!NT_SUCCESS(status)) {
    SendSimple(node, IRP_MN_CANCEL_STOP_DEVICE);
    return status;
  }
  SetState(node, NodeState::kStopPending);
  SendSimple(node, IRP_MN_STOP_DEVICE);
  SetState(node, NodeState::kStopped);
  if (!StartNode(node)) return STATUS_UNSUCCESSFUL;
  EnumerateBus(node);
  return STATUS_SUCCESS;
}

DeviceNode* NodeOf(std::u16string_view instancePath) {
  std::lock_guard<std::mutex> guard(TreeLock());
  DeviceNode* node = FindNodeLocked(instancePath);
  return node != nullptr && !node->missing ? node : nullptr;
}

void OnFilesClosed(PDEVICE_OBJECT device) {
  UNREFERENCED_PARAMETER(device);
  QueueAction(FinishRemovals);
}

void OnDevicesGone(PDRIVER_OBJECT driver) {
  Drivers& d = TheDrivers();
  std::lock_guard<std::mutex> guard(d.lock);
  if (d.loadedHere.count(driver) != 0) QueueAction(UnloadUnusedDrivers);
}

const bool observerSet = [] {
  SetFilesClosedObserver(OnFilesClosed);
  SetDevicesGoneObserver(OnDevicesGone);
  return true;
}();

// ---- Properties ---------------------------------------------------------------------------------

std::vector<UCHAR> BytesOfStrings(const std::vector<std::u16string>& strings, bool list) {
  std::u16string units = platform::JoinStrings(strings, list);
  const auto* bytes = reinterpret_cast<const UCHAR*>(units.data());
  return std::vector<UCHAR>(bytes, bytes + units.size() * sizeof(char16_t));
}

std::vector<UCHAR> BytesOfUlong(ULONG value) {
  const auto* bytes = reinterpret_cast<const UCHAR*>(&value);
  return std::vector<UCHAR>(bytes, bytes + sizeof value);
}

// The property's bytes; STATUS_OBJECT_NAME_NOT_FOUND when the device has none.
NTSTATUS PropertyBytes(const DeviceNode& node, DEVICE_REGISTRY_PROPERTY property, std::vector<UCHAR>* bytes) {
  auto instanceValue = [&](const char16_t* name) {
    ULONG type = 0;
    if (!ReadInstanceValue(node.instancePath, name, &type, bytes)) return STATUS_OBJECT_NAME_NOT_FOUND;
    bool terminated = bytes->size() >= 2 && (*bytes)[bytes->size() - 1] == 0 && (*bytes)[bytes->size() - 2] == 0;
    if (type == REG_SZ && !terminated) bytes->insert(bytes->end(), sizeof(char16_t), 0);
    return STATUS_SUCCESS;
  };
  auto number = [&](ULONG value) {
    if (value == 0xFFFFFFFF) return STATUS_OBJECT_NAME_NOT_FOUND;
    *bytes = BytesOfUlong(value);
    return STATUS_SUCCESS;
  };
  switch (property) {
    case DevicePropertyDeviceDescription: return instanceValue(u"DeviceDesc");
    case DevicePropertyClassGuid: return instanceValue(u"ClassGUID");
    case DevicePropertyDriverKeyName: return instanceValue(u"Driver");
    case DevicePropertyHardwareID:
      *bytes = BytesOfStrings(node.hardwareIds, true);
      return STATUS_SUCCESS;
    case DevicePropertyCompatibleIDs:
      if (node.compatibleIds.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
      *bytes = BytesOfStrings(node.compatibleIds, true);
      return STATUS_SUCCESS;
    case DevicePropertyPhysicalDeviceObjectName:
      *bytes = BytesOfStrings({FullNameOfObject(node.pdo)}, false);
      return STATUS_SUCCESS;
    case DevicePropertyEnumeratorName:
      *bytes = BytesOfStrings({node.deviceId.substr(0, node.deviceId.find(u'\\'))}, false);
      return STATUS_SUCCESS;
    case DevicePropertyAddress: return number(node.capabilities.Address);
    case DevicePropertyUINumber: return number(node.capabilities.UINumber);
    default: return STATUS_INVALID_PARAMETER_2;
  }
}

}  // namespace

NTSTATUS AddRootDevice(RootDeviceTraits traits, std::u16string* instancePath) {
  (void)observerSet;
  if (IrqlAbove(PASSIVE_LEVEL, "AddRootDevice")) return STATUS_INVALID_DEVICE_STATE;
  PDEVICE_OBJECT pdo = CreateRootPdo(std::move(traits));
  if (pdo == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RunOnPnpThread([] {
    EnumerateBus(RootNode());
    return 0;
  });
  if (InstancePathOfPdo(pdo, instancePath)) return STATUS_SUCCESS;
  // The root reported it and the manager refused it: take it back.
  UnplugRootPdo(pdo);
  SendPnpRequest(pdo, IRP_MN_REMOVE_DEVICE);
  return STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS UnplugRootDevice(std::u16string_view instancePath) {
  if (IrqlAbove(PASSIVE_LEVEL, "UnplugRootDevice")) return STATUS_INVALID_DEVICE_STATE;
  return RunOnPnpThread([path = std::u16string(instancePath)] {
    DeviceNode* node = NodeOf(path);
    if (node == nullptr || node->parent != RootNode()) return STATUS_NO_SUCH_DEVICE;
    UnplugRootPdo(node->pdo);
    EnumerateBus(RootNode());
    return STATUS_SUCCESS;
  });
}

NTSTATUS RequestDeviceRemoval(std::u16string_view instancePath) {
  if (IrqlAbove(PASSIVE_LEVEL, "RequestDeviceRemoval")) return STATUS_INVALID_DEVICE_STATE;
  return RunOnPnpThread([path = std::u16string(instancePath)] {
    DeviceNode* node = NodeOf(path);
    return node == nullptr ? STATUS_NO_SUCH_DEVICE : RemoveOnRequest(node);
  });
}

NTSTATUS DisableDevice(std::u16string_view instancePath) {
  if (IrqlAbove(PASSIVE_LEVEL, "DisableDevice")) return STATUS_INVALID_DEVICE_STATE;
  return RunOnPnpThread([path = std::u16string(instancePath)] {
    DeviceNode* node = NodeOf(path);
    if (node == nullptr) return STATUS_NO_SUCH_DEVICE;
    if (node->problem == kProblemDisabled) return STATUS_SUCCESS;
    bool reported = !node->missing;
    NTSTATUS status = RemoveOnRequest(node);
    if (NT_SUCCESS(status) && reported) SetState(node, NodeState::kRemoved, kProblemDisabled);
    return status;
  });
}

NTSTATUS EnableDevice(std::u16string_view instancePath) {
  if (IrqlAbove(PASSIVE_LEVEL, "EnableDevice")) return STATUS_INVALID_DEVICE_STATE;
  return RunOnPnpThread([path = std::u16string(instancePath)] {
    DeviceNode* node = NodeOf(path);
    if (node == nullptr) return STATUS_NO_SUCH_DEVICE;
    if (node->problem != kProblemDisabled) return STATUS_SUCCESS;
    SetState(node, NodeState::kReported);
    BringUp(node);
    return node->state == NodeState::kStarted ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  });
}

NTSTATUS RequestDeviceRestart(std::u16string_view instancePath) {
  if (IrqlAbove(PASSIVE_LEVEL, "RequestDeviceRestart")) return STATUS_INVALID_DEVICE_STATE;
  return RunOnPnpThread([path = std::u16string(instancePath)] {
    DeviceNode* node = NodeOf(path);
    return node == nullptr ? STATUS_NO_SUCH_DEVICE : RestartOnRequest(node);
  });
}

NTSTATUS SendDeviceUsageNotification(std::u16string_view instancePath, DEVICE_USAGE_NOTIFICATION_TYPE type, bool inPath) {
  if (IrqlAbove(PASSIVE_LEVEL, "SendDeviceUsageNotification")) return STATUS_INVALID_DEVICE_STATE;
  return RunOnPnpThread([path = std::u16string(instancePath), type, inPath] {
    DeviceNode* node = NodeOf(path);
    if (node == nullptr || !HasStack(node)) return STATUS_NO_SUCH_DEVICE;
    return SendPnpRequest(node->pdo, IRP_MN_DEVICE_USAGE_NOTIFICATION, [&](PIO_STACK_LOCATION s) {
             s->Parameters.UsageNotification.InPath = inPath;
             s->Parameters.UsageNotification.Type = type;
           }).status;
  });
}

void RunOnPnpManagerThread(const std::function<void()>& work) {
  RunOnPnpThread([&work] {
    work();
    return 0;
  });
}

void WaitForPnpIdle() {
  if (OnWorkerThread()) {
    VerifierFail("WaitForPnpIdle on the PnP manager's own thread");
    return;
  }
  Worker& w = TheWorker();
  std::unique_lock<std::mutex> guard(w.lock);
  w.changed.wait(guard, [&] { return w.actions.empty() && !w.busy; });
}

bool QueryDeviceNode(std::u16string_view instancePath, DeviceNodeInfo* info) {
  std::lock_guard<std::mutex> guard(TreeLock());
  DeviceNode* node = FindNodeLocked(instancePath);
  if (node == nullptr) return false;
  info->state = node->state;
  info->problem = node->problem;
  info->pdo = node->pdo;
  info->parent = node->parent == nullptr ? std::u16string() : node->parent->instancePath;
  info->children.clear();
  for (DeviceNode* child : node->children) info->children.push_back(child->instancePath);
  info->service = node->service;
  info->capabilities = node->capabilities;
  return true;
}

}  // namespace platform::kernel::pnp

using namespace platform::kernel;
using namespace platform::kernel::pnp;

extern "C" {

VOID NTAPI IoInvalidateDeviceRelations(PDEVICE_OBJECT DeviceObject, DEVICE_RELATION_TYPE Type) {
  if (IrqlAbove(DISPATCH_LEVEL, "IoInvalidateDeviceRelations")) return;
  if (Type != BusRelations) return;
  QueueAction([DeviceObject] {
    DeviceNode* node = nullptr;
    {
      std::lock_guard<std::mutex> guard(TreeLock());
      node = FindNodeOfPdoLocked(DeviceObject);
    }
    if (node != nullptr && !node->missing) EnumerateBus(node);
  });
}

NTSTATUS NTAPI IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                                   ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength) {
  if (IrqlAbove(PASSIVE_LEVEL, "IoGetDeviceProperty")) return STATUS_INVALID_DEVICE_STATE;
  if (ResultLength == nullptr) return STATUS_INVALID_PARAMETER;
  DeviceNode copy;
  {
    std::lock_guard<std::mutex> guard(TreeLock());
    DeviceNode* node = FindNodeOfPdoLocked(DeviceObject);
    if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    copy.instancePath = node->instancePath;
    copy.deviceId = node->deviceId;
    copy.hardwareIds = node->hardwareIds;
    copy.compatibleIds = node->compatibleIds;
    copy.capabilities = node->capabilities;
    copy.pdo = node->pdo;
  }
  std::vector<UCHAR> bytes;
  NTSTATUS status = PropertyBytes(copy, DeviceProperty, &bytes);
  if (!NT_SUCCESS(status)) return status;
  *ResultLength = static_cast<ULONG>(bytes.size());
  if (PropertyBuffer == nullptr || BufferLength < bytes.size()) return STATUS_BUFFER_TOO_SMALL;
  std::copy(bytes.begin(), bytes.end(), static_cast<PUCHAR>(PropertyBuffer));
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                       PHANDLE DevInstRegKey) {
  if (IrqlAbove(PASSIVE_LEVEL, "IoOpenDeviceRegistryKey")) return STATUS_INVALID_DEVICE_STATE;
  if (DevInstRegKey == nullptr) return STATUS_INVALID_PARAMETER;
  if (DevInstKeyType != PLUGPLAY_REGKEY_DEVICE && DevInstKeyType != PLUGPLAY_REGKEY_DRIVER) return STATUS_INVALID_PARAMETER;
  std::u16string instancePath;
  if (!InstancePathOfPdo(DeviceObject, &instancePath)) return STATUS_INVALID_DEVICE_REQUEST;
  std::u16string path = DevInstKeyType == PLUGPLAY_REGKEY_DEVICE ? EnumKeyPath(instancePath) + u"\\Device Parameters"
                                                                  : DriverKeyPath(instancePath);
  if (path.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
  return OpenKeyByPath(path, DesiredAccess, KeyPathCreation::kCreateAll, DevInstRegKey);
}

}  // extern "C"
