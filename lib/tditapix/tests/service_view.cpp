#include "lib/tditapix/tests/service_view.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "lib/tditapix/tdit_service_ioctl.h"
#include "platform/win32/advapi32/service_manager.h"

#include <winsvc.h>

namespace tdit_test {
namespace {

ULONG U32(const std::vector<BYTE>& bytes, size_t offset) {
  ULONG value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

}  // namespace

ServiceView::ServiceView() {
  m_device = CreateFileW(u"\\\\.\\tditdrv\\Tandor", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

ServiceView::~ServiceView() {
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
}

std::string ServiceView::LinkPath() {
  std::vector<BYTE> record(264, 0);
  if (!Control(IOCTL_TDIT_LINK_PATH, &record)) return "(failed)";
  return std::string(reinterpret_cast<const char*>(record.data() + 4));
}

std::vector<ULONG> ServiceView::Modes() {
  std::vector<BYTE> record(16, 0);
  if (!Control(IOCTL_TDIT_INPUT_MODES, &record)) return {};
  return {U32(record, 4), U32(record, 8), U32(record, 12)};
}

ULONG ServiceView::Leds() {
  std::vector<BYTE> record(8, 0);
  return Control(IOCTL_TDIT_KEYBOARD_INDICATORS, &record) ? U32(record, 4) & 0xFFFF : 0xFFFFFFFF;
}

ULONG ServiceView::EdgeState() {
  std::vector<BYTE> record(8, 0);
  return Control(IOCTL_TDIT_EDGE_STATE, &record) ? U32(record, 4) : 0xFFFFFFFF;
}

ULONG ServiceView::PeerSide() {
  std::vector<BYTE> record(8, 0);
  return Control(IOCTL_TDIT_PEER_SIDE, &record) ? U32(record, 4) : 0xFFFFFFFF;
}

ULONG64 ServiceView::PeerTouchMask() {
  std::vector<BYTE> record(8, 0);
  ULONG64 mask = 0;
  if (Control(IOCTL_TDIT_GET_PEER_TOUCH_MASK, &record)) std::memcpy(&mask, record.data(), sizeof mask);
  return mask;
}

void ServiceView::SetEdgeState(ULONG edge) { SetValue(IOCTL_TDIT_EDGE_STATE, edge); }

void ServiceView::SetPeerSide(ULONG side) { SetValue(IOCTL_TDIT_PEER_SIDE, side); }

void ServiceView::SetValue(ULONG code, ULONG value) {
  std::vector<BYTE> record(8, 0);
  record[0] = 1;
  std::memcpy(record.data() + 4, &value, 4);
  Control(code, &record);
}

bool ServiceView::Control(ULONG code, std::vector<BYTE>* record) {
  DWORD returned = 0;
  return DeviceIoControl(m_device, code, record->data(), static_cast<DWORD>(record->size()), record->data(),
                         static_cast<DWORD>(record->size()), &returned, nullptr) != FALSE;
}

void* ServiceExport(const char* name) {
  std::string loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string file = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (file.size() >= 11 && file.compare(file.size() - 11, 11, "tditdrv.sys") == 0) {
          *static_cast<std::string*>(found) = file;
        }
        return 0;
      },
      &loaded);
  if (loaded.empty()) return nullptr;
  void* driver = dlopen(loaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (driver == nullptr) return nullptr;
  void* symbol = dlsym(driver, name);
  dlclose(driver);  // the service loader keeps it loaded
  return symbol;
}

bool SignalFromService(ULONG index) {
  auto signal = reinterpret_cast<void (*)(ULONG)>(ServiceExport("_Z19TditSignalUserEventj"));
  if (signal == nullptr) return false;
  signal(index);
  return true;
}

bool RemoveInstalledService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, u"tditdrv", SERVICE_ALL_ACCESS);
  bool stopped = false;
  if (service != nullptr) {
    SERVICE_STATUS status{};
    stopped = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return stopped;
}

}  // namespace tdit_test
