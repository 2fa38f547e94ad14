#include "registry_key_callback.h"

#include <map>
#include <mutex>

#include "irql_control.h"

namespace platform::kernel {
namespace {

struct Registration {
  PEX_CALLBACK_FUNCTION function;
  PVOID context;
};

struct Callbacks {
  std::mutex lock;
  std::map<LONGLONG, Registration> byCookie;
  LONGLONG nextCookie = 1;
};

Callbacks& TheCallbacks() {
  static auto* callbacks = new Callbacks();  // lives as long as the process
  return *callbacks;
}

}  // namespace

}  // namespace platform::kernel

using namespace platform::kernel;

extern "C" {

NTSTATUS NTAPI CmRegisterCallback(PEX_CALLBACK_FUNCTION Function, PVOID Context, PLARGE_INTEGER Cookie) {
  if (IrqlAbove(PASSIVE_LEVEL, "CmRegisterCallback")) return STATUS_UNSUCCESSFUL;
  if (Function == nullptr || Cookie == nullptr) return STATUS_INVALID_PARAMETER;
  Callbacks& callbacks = TheCallbacks();
  std::lock_guard<std::mutex> guard(callbacks.lock);
  const LONGLONG cookie = callbacks.nextCookie++;
  callbacks.byCookie[cookie] = Registration{Function, Context};
  Cookie->QuadPart = cookie;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI CmUnRegisterCallback(LARGE_INTEGER Cookie) {
  if (IrqlAbove(PASSIVE_LEVEL, "CmUnRegisterCallback")) return STATUS_UNSUCCESSFUL;
  Callbacks& callbacks = TheCallbacks();
  std::lock_guard<std::mutex> guard(callbacks.lock);
  return callbacks.byCookie.erase(Cookie.QuadPart) == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

}  // extern "C"
