// The platform's own controls beside the Windows interface of pnp_manager.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device_node.h"
#include "pnp_manager.h"
#include "pnp_root_bus.h"

namespace platform::kernel::pnp {

// Adds a device to the root and waits until it is enumerated (and started, when its drivers
// allow). `instancePath` gets its instance path. STATUS_OBJECT_NAME_COLLISION when a device of
// that instance path exists already (a verifier failure too, as for any bus).
NTSTATUS AddRootDevice(RootDeviceTraits traits, std::u16string* instancePath);
// The root device is unplugged: waits until its surprise removal has run (its removal follows
// when its handles are closed). STATUS_NO_SUCH_DEVICE for no root device of that path.
NTSTATUS UnplugRootDevice(std::u16string_view instancePath);

// A removal asked for by the user or a program (device manager, eject). STATUS_SUCCESS when the
// device was removed; on a veto the status the vetoing driver failed the query with, or
// STATUS_UNSUCCESSFUL when user mode vetoed.
NTSTATUS RequestDeviceRemoval(std::u16string_view instancePath);
// Disables the device: a requested removal (refused as RequestDeviceRemoval is), after which the
// device stays in the tree with kProblemDisabled. Enabling builds its stack and starts it again.
// Each succeeds at once on a device already in that state; STATUS_NO_SUCH_DEVICE for no device of
// that path.
NTSTATUS DisableDevice(std::u16string_view instancePath);
NTSTATUS EnableDevice(std::u16string_view instancePath);
// Stops the device and starts it again with its resources (a rebalance): QUERY_STOP (a veto is
// answered with CANCEL_STOP and its status returned), STOP, START.
NTSTATUS RequestDeviceRestart(std::u16string_view instancePath);
// Sends IRP_MN_DEVICE_USAGE_NOTIFICATION to the device's stack and returns its status.
NTSTATUS SendDeviceUsageNotification(std::u16string_view instancePath, DEVICE_USAGE_NOTIFICATION_TYPE type, bool inPath);

// Runs `work` on the manager's thread, between its other operations, and waits for it (the power
// manager's transitions, so that no stack changes under them).
void RunOnPnpManagerThread(const std::function<void()>& work);

// Waits until the manager has nothing left to do (operations queued by IoInvalidateDeviceRelations
// and closed handles included).
void WaitForPnpIdle();

// What tests and models read of a device node.
struct DeviceNodeInfo {
  NodeState state = NodeState::kReported;
  ULONG problem = kProblemNone;
  PDEVICE_OBJECT pdo = nullptr;  // not referenced
  std::u16string parent;
  std::vector<std::u16string> children;
  std::u16string service;
  DEVICE_CAPABILITIES capabilities{};
};
bool QueryDeviceNode(std::u16string_view instancePath, DeviceNodeInfo* info);

}  // namespace platform::kernel::pnp
