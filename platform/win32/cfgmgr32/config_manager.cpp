#include "config_manager_control.h"

#include <map>
#include <mutex>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../kernel/pnp_syscalls.h"

namespace platform::win32 {
namespace {

struct DevInstTable {
  std::mutex lock;
  std::vector<std::u16string> ids;               // DEVINST n names ids[n - 1]
  std::map<std::u16string, DEVINST> byUpcasedId;
};

DevInstTable& Table() {
  static auto* table = new DevInstTable();  // lives as long as the process
  return *table;
}

}  // namespace

DEVINST DevInstOf(std::u16string_view instanceId) {
  DevInstTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto [it, added] = t.byUpcasedId.emplace(UpcaseText(instanceId), 0);
  if (added) {
    t.ids.emplace_back(instanceId);
    it->second = static_cast<DEVINST>(t.ids.size());
  }
  return it->second;
}

bool InstanceIdOfDevInst(DEVINST devInst, std::u16string* instanceId) {
  DevInstTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (devInst == 0 || devInst > t.ids.size()) return false;
  *instanceId = t.ids[devInst - 1];
  return true;
}

}  // namespace platform::win32

using platform::win32::DevInstOf;
using platform::win32::InstanceIdOfDevInst;

extern "C" {

CONFIGRET WINAPI CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  if (pdnDevInst == nullptr) return CR_INVALID_POINTER;
  if (ulFlags != 0) return CR_INVALID_FLAG;
  std::u16string id;
  if (!InstanceIdOfDevInst(dnDevInst, &id)) return CR_INVALID_DEVNODE;
  WCHAR parent[PNP_MAX_DEVICE_ID_LENGTH + 1];
  ULONG required = 0;
  NTSTATUS status = NtGetParentDeviceInstance(id.c_str(), parent, PNP_MAX_DEVICE_ID_LENGTH + 1, &required);
  if (status == STATUS_NO_SUCH_DEVICE || status == STATUS_NOT_FOUND) return CR_NO_SUCH_DEVNODE;
  if (!NT_SUCCESS(status)) return CR_FAILURE;
  *pdnDevInst = DevInstOf(parent);
  return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
  if (Buffer == nullptr) return CR_INVALID_POINTER;
  if (ulFlags != 0) return CR_INVALID_FLAG;
  std::u16string id;
  if (!InstanceIdOfDevInst(dnDevInst, &id)) return CR_INVALID_DEVNODE;
  if (BufferLen < id.size() + 1) return CR_BUFFER_SMALL;
  platform::CopyText(Buffer, BufferLen, id);
  return CR_SUCCESS;
}

}  // extern "C"
