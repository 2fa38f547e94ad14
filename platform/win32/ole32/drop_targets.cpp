#include "drop_targets.h"

#include <map>
#include <mutex>

#include "../../base/winerror.h"
#include "../user32/window.h"
#include "../user32/window_tree.h"
#include "accept_files_target.h"
#include "ole_initialize.h"
#include "remote_drop_target.h"

namespace platform::win32::ole32 {
namespace {

struct Registrations {
  std::mutex lock;
  std::map<HWND, IDropTarget*> targets;
};

Registrations& TheRegistrations() {
  static Registrations* registrations = new Registrations();
  return *registrations;
}

}  // namespace

IDropTarget* RegisteredDropTarget(HWND hwnd) {
  Registrations& all = TheRegistrations();
  std::lock_guard<std::mutex> guard(all.lock);
  auto found = all.targets.find(hwnd);
  if (found == all.targets.end()) return nullptr;
  found->second->AddRef();
  return found->second;
}

IDropTarget* DropTargetFor(HWND hwnd, HWND* targetWindow) {
  for (HWND window = hwnd; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
    IDropTarget* registered = RegisteredDropTarget(window);
    if (registered == nullptr && IsOtherProgramsWindow(window)) registered = RemoteDropTargetFor(window);
    if (registered != nullptr) {
      if (targetWindow != nullptr) *targetWindow = window;
      return registered;
    }
    if (AcceptsFiles(window)) {
      if (targetWindow != nullptr) *targetWindow = window;
      return CreateAcceptFilesTarget(window);
    }
  }
  return nullptr;
}

}  // namespace platform::win32::ole32

using platform::win32::ole32::TheRegistrations;

extern "C" HRESULT WINAPI RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget) {
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  if (pDropTarget == nullptr) return E_INVALIDARG;
  if (!platform::win32::ole32::OleInitializedOnThisThread()) return E_OUTOFMEMORY;
  auto& all = TheRegistrations();
  {
    std::lock_guard<std::mutex> guard(all.lock);
    if (!all.targets.emplace(hwnd, pDropTarget).second) return DRAGDROP_E_ALREADYREGISTERED;
    pDropTarget->AddRef();
  }
  platform::win32::ole32::PublishDropTarget(hwnd);
  return S_OK;
}

extern "C" HRESULT WINAPI RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    auto& all = TheRegistrations();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.targets.find(hwnd);
    if (found == all.targets.end()) return DRAGDROP_E_NOTREGISTERED;
    target = found->second;
    all.targets.erase(found);
  }
  platform::win32::ole32::WithdrawDropTarget(hwnd);
  // Released outside the lock: the target's last reference may do anything.
  target->Release();
  return S_OK;
}
