#include "tdap_display_topology.h"

#include <mutex>

#include "tdap_ccd_display_topology.h"
#include "tdap_library.h"
#include "tdap_display_topology_base.h"
#include "tdap_gdi_display_topology.h"

namespace tdap {
namespace {

struct TopologyModule {
  std::mutex lock;
  DisplayConfigFunctions functions;
};

TopologyModule& Module() {
  static TopologyModule module;
  return module;
}

}  // namespace

void TopologyModuleStart() {
  std::lock_guard<std::mutex> hold(Module().lock);
  DisplayConfigFunctions& f = Module().functions;
  f = DisplayConfigFunctions{};
  HMODULE user32 = GetModuleHandleW(u"user32.dll");
  if (user32 == nullptr) return;
  LookUpExport(user32, "GetDisplayConfigBufferSizes", f.getBufferSizes);
  LookUpExport(user32, "QueryDisplayConfig", f.query);
  LookUpExport(user32, "DisplayConfigGetDeviceInfo", f.getDeviceInfo);
  LookUpExport(user32, "SetDisplayConfig", f.set);
}

void TopologyModuleStop() {
  std::lock_guard<std::mutex> hold(Module().lock);
  Module().functions = DisplayConfigFunctions{};
}

std::u16string PathDeviceName(ITandorDisplayPath* path) {
  const ULONG length = path->GetDeviceName(nullptr, 0);
  if (length == 0) return {};
  std::u16string name(length + 1, u'\0');
  name.resize(path->GetDeviceName(name.data(), length + 1));
  return name;
}

DisplayConfigFunctions DisplayConfig() {
  std::lock_guard<std::mutex> hold(Module().lock);
  return Module().functions.Complete() ? Module().functions : DisplayConfigFunctions{};
}

}  // namespace tdap

HRESULT CreateDisplayTopology(ITandorDisplayTopology** out, IUnknown*, const WCHAR* devicePath,
                              const TdapRemoteDisplaySlot* slots, ULONG count) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (tdap::DisplayConfig().Complete() && SUCCEEDED(CreateCcdDisplayTopology(out, slots, count))) return S_OK;
  return CreateGdiDisplayTopology(out, devicePath, slots, count);
}
