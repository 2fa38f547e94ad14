#include "dialog_state.h"

#include <map>
#include <mutex>

namespace platform::win32::user32 {
namespace {

std::mutex g_lock;
std::map<HWND, DialogState>& States() {
  static std::map<HWND, DialogState> states;
  return states;
}

}  // namespace

void ChangeDialogState(HWND dialog, const std::function<void(DialogState&)>& change) {
  std::lock_guard<std::mutex> guard(g_lock);
  change(States()[dialog]);
}

bool ReadDialogState(HWND dialog, DialogState* state) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = States().find(dialog);
  if (it == States().end()) return false;
  *state = it->second;
  return true;
}

void ForgetDialogState(HWND dialog) {
  std::lock_guard<std::mutex> guard(g_lock);
  States().erase(dialog);
}

bool DialogUnitsOf(HWND dialog, DialogBaseUnits* units) {
  DialogState state;
  if (!ReadDialogState(dialog, &state)) return false;
  *units = state.units;
  return true;
}

}  // namespace platform::win32::user32
