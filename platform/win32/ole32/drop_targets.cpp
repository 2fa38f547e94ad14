#include "drop_targets.h"

#include <map>
#include <mutex>

#include "../../base/winerror.h"
#include "../user32/window.h"
#include "../user32/window_tree.h"
#include "accept_files_target.h"
#include "ole_initialize.h"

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

IDropTarget* DropTargetFor(HWND hwnd, HWND* targetWindow) {
  Registrations& all = TheRegistrations();
  for (HWND window = hwnd; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
    {
      std::lock_guard<std::mutex> guard(all.lock);
      auto found = all.targets.find(window);
      if (found != all.targets.end()) {
        found->second->AddRef();
        if (targetWindow != nullptr) *targetWindow = window;
        return found->second;
      }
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

extern "C" HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget) {
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  if (pDropTarget == nullptr) return E_INVALIDARG;
  if (!platform::win32::ole32::OleInitializedOnThisThread()) return E_OUTOFMEMORY;
  auto& all = TheRegistrations();
  std::lock_guard<std::mutex> guard(all.lock);
  if (!all.targets.emplace(hwnd, pDropTarget).second) return DRAGDROP_E_ALREADYREGISTERED;
  pDropTarget->AddRef();
  return S_OK;
}

extern "C" HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    auto& all = TheRegistrations();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.targets.find(hwnd);
    if (found == all.targets.end()) return DRAGDROP_E_NOTREGISTERED;
    target = found->second;
    all.targets.erase(found);
  }
  // Released outside the lock: the target's last reference may do anything.
  target->Release();
  return S_OK;
}
