#include "device_node.h"

#include <algorithm>
#include <map>

#include "../base/utf16_text.h"
#include "device_object_control.h"
#include "object_manager.h"

namespace platform::kernel::pnp {
namespace {

struct Tree {
  std::mutex lock;
  std::unique_ptr<DeviceNode> root;
  std::vector<std::unique_ptr<DeviceNode>> nodes;  // every node but the root
};

Tree& TheTree() {
  static Tree* tree = [] {
    auto* t = new Tree();
    t->root = std::make_unique<DeviceNode>();
    t->root->instancePath = kRootInstancePath;
    t->root->deviceId = u"HTREE\\ROOT";
    t->root->instanceId = u"0";
    t->root->state = NodeState::kStarted;
    return t;
  }();
  return *tree;
}

void AppendChildrenFirst(DeviceNode* node, std::vector<DeviceNode*>& out) {
  for (DeviceNode* child : node->children) AppendChildrenFirst(child, out);
  out.push_back(node);
}

void AppendParentsFirst(DeviceNode* node, std::vector<DeviceNode*>& out) {
  for (DeviceNode* child : node->children) {
    out.push_back(child);
    AppendParentsFirst(child, out);
  }
}

}  // namespace

const char* NodeStateName(NodeState state) {
  switch (state) {
    case NodeState::kReported: return "reported";
    case NodeState::kNoDriver: return "no driver";
    case NodeState::kStarted: return "started";
    case NodeState::kStopPending: return "stop pending";
    case NodeState::kStopped: return "stopped";
    case NodeState::kRemovePending: return "remove pending";
    case NodeState::kSurpriseRemoved: return "surprise removed";
    case NodeState::kRemoved: return "removed";
  }
  return "?";
}

bool HasDriverStack(NodeState state) {
  return state == NodeState::kStarted || state == NodeState::kStopPending || state == NodeState::kStopped ||
         state == NodeState::kRemovePending;
}

std::mutex& TreeLock() { return TheTree().lock; }

DeviceNode* RootNode() { return TheTree().root.get(); }

DeviceNode* FindNodeLocked(std::u16string_view instancePath) {
  Tree& t = TheTree();
  if (CompareTextInsensitive(instancePath, t.root->instancePath) == 0) return t.root.get();
  for (auto& node : t.nodes)
    if (CompareTextInsensitive(instancePath, node->instancePath) == 0) return node.get();
  return nullptr;
}

DeviceNode* FindNodeOfPdoLocked(PDEVICE_OBJECT pdo) {
  if (pdo == nullptr) return nullptr;
  for (auto& node : TheTree().nodes)
    if (node->pdo == pdo) return node.get();
  return nullptr;
}

void InsertNodeLocked(DeviceNode* parent, std::unique_ptr<DeviceNode> node) {
  node->parent = parent;
  parent->children.push_back(node.get());
  TheTree().nodes.push_back(std::move(node));
}

void DeleteNodeLocked(DeviceNode* node) {
  Tree& t = TheTree();
  if (node->parent != nullptr) {
    auto& siblings = node->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
  }
  t.nodes.erase(std::remove_if(t.nodes.begin(), t.nodes.end(), [&](const auto& n) { return n.get() == node; }),
                t.nodes.end());
}

std::vector<DeviceNode*> SubtreeChildrenFirstLocked(DeviceNode* node) {
  std::vector<DeviceNode*> out;
  AppendChildrenFirst(node, out);
  return out;
}

std::vector<DeviceNode*> AllNodesParentsFirstLocked() {
  std::vector<DeviceNode*> out;
  AppendParentsFirst(TheTree().root.get(), out);
  return out;
}

PDEVICE_OBJECT BottomOfStack(PDEVICE_OBJECT device) {
  for (PDEVICE_OBJECT below = AttachedTo(device); below != nullptr; below = AttachedTo(device)) device = below;
  return device;
}

bool InstancePathOfPdo(PDEVICE_OBJECT pdo, std::u16string* path) {
  std::lock_guard<std::mutex> guard(TreeLock());
  DeviceNode* node = FindNodeOfPdoLocked(pdo);
  if (node == nullptr) return false;
  *path = node->instancePath;
  return true;
}

bool InstancePathOfStackDevice(PDEVICE_OBJECT device, std::u16string* path) {
  return device != nullptr && InstancePathOfPdo(BottomOfStack(device), path);
}

}  // namespace platform::kernel::pnp
