// The device tree: one device node per device that a bus reported, named by its instance path
// (its key under the registry's Enum key), with its PDO, its place in the tree, the IDs and
// capabilities its bus gave, the drivers of its stack and where it is in its Plug and Play life.
//
// The PnP manager changes the tree on its own thread; every other reader (system calls, device
// properties, the power manager) takes TreeLock() and copies what it needs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io_structures.h"

namespace platform::kernel::pnp {

enum class NodeState {
  kReported,        // the bus reported it; IDs being read, drivers being added
  kNoDriver,        // no usable stack: its problem says why
  kStarted,
  kStopPending,     // IRP_MN_QUERY_STOP_DEVICE succeeded
  kStopped,
  kRemovePending,   // IRP_MN_QUERY_REMOVE_DEVICE succeeded
  kSurpriseRemoved, // waits for the handles on its stack to close before its removal
  kRemoved,         // IRP_MN_REMOVE_DEVICE sent; the PDO may stay while its bus still reports it
};

const char* NodeStateName(NodeState state);
// Whether a node in `state` has a started (or stopped) stack of drivers that requests reach.
bool HasDriverStack(NodeState state);

// Problem codes, with cfgmgr32's values.
constexpr ULONG kProblemNone = 0;
constexpr ULONG kProblemFailedStart = 10;      // CM_PROB_FAILED_START
constexpr ULONG kProblemFailedInstall = 28;    // CM_PROB_FAILED_INSTALL: no driver for its IDs
constexpr ULONG kProblemFailedAdd = 31;        // CM_PROB_FAILED_ADD: a driver missing or AddDevice failed
constexpr ULONG kProblemWillBeRemoved = 21;    // CM_PROB_WILL_BE_REMOVED: removed while its bus still has it
constexpr ULONG kProblemDisabled = 22;         // CM_PROB_DISABLED: removed until it is enabled again

struct DeviceNode {
  std::u16string instancePath;  // "USB\VID_1234&PID_5678\5&1a2b3c4d&0&1"
  std::u16string deviceId;      // "USB\VID_1234&PID_5678"
  std::u16string instanceId;    // as the bus gave it
  std::vector<std::u16string> hardwareIds;
  std::vector<std::u16string> compatibleIds;
  DEVICE_CAPABILITIES capabilities{};
  PDEVICE_OBJECT pdo = nullptr;  // referenced by the node
  DeviceNode* parent = nullptr;
  std::vector<DeviceNode*> children;
  NodeState state = NodeState::kReported;
  ULONG problem = kProblemNone;
  bool missing = false;  // its bus no longer reports it
  // It reports a device whose instance path a missing node still holds (its handles still open):
  // that device is enumerated once the old node is removed.
  bool reportsWaitingChild = false;
  // Its IRP_MN_START_DEVICE is on its way down the stack: the arrival of an interface a driver
  // enables meanwhile is announced once the start is done, when the device can serve its opens.
  bool starting = false;
  std::u16string service;
  std::vector<PDRIVER_OBJECT> driversLoadedForIt;  // by the PnP manager, unloaded when unused
  std::vector<UCHAR> rawResources;         // a CM_RESOURCE_LIST, empty when it has none
  std::vector<UCHAR> translatedResources;
};

// The lock readers take (never held while requests are sent to drivers).
std::mutex& TreeLock();

// The root ("HTREE\ROOT\0"); it has no PDO.
DeviceNode* RootNode();
constexpr char16_t kRootInstancePath[] = u"HTREE\\ROOT\\0";

// Lookups, under TreeLock. Instance paths are compared without regard to case.
DeviceNode* FindNodeLocked(std::u16string_view instancePath);
DeviceNode* FindNodeOfPdoLocked(PDEVICE_OBJECT pdo);
// Adds `node` as the last child of `parent`; the tree owns it from then on.
void InsertNodeLocked(DeviceNode* parent, std::unique_ptr<DeviceNode> node);
// Takes `node` (which has no children left) out of the tree and frees it.
void DeleteNodeLocked(DeviceNode* node);
// `node` and everything below it, children before their parents.
std::vector<DeviceNode*> SubtreeChildrenFirstLocked(DeviceNode* node);
// Every node but the root, parents before their children.
std::vector<DeviceNode*> AllNodesParentsFirstLocked();

// The instance path of the node whose PDO is `pdo`, or of the node whose stack holds `device`
// (a PDO, or a device attached above one). False when there is none.
bool InstancePathOfPdo(PDEVICE_OBJECT pdo, std::u16string* path);
bool InstancePathOfStackDevice(PDEVICE_OBJECT device, std::u16string* path);

// The bottom of the device stack `device` is in.
PDEVICE_OBJECT BottomOfStack(PDEVICE_OBJECT device);

}  // namespace platform::kernel::pnp
