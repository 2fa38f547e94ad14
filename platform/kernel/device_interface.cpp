#include "device_interface_control.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "../base/guid_control.h"
#include "../base/utf16_text.h"
#include "device_node.h"
#include "device_object.h"
#include "irql_control.h"
#include "object_manager_control.h"
#include "pnp_event_queue.h"
#include "pool_control.h"
#include "pool_strings.h"
#include "rtl_string_control.h"

namespace platform::kernel::pnp {
namespace {

// Pool tag of the lists IoGetDeviceInterfaces hands out ("PnPi" in memory).
constexpr ULONG kInterfaceListTag = TD_POOL_TAG('P', 'n', 'P', 'i');

struct Registration {
  std::u16string device;  // instance path
  GUID interfaceClass{};
  std::u16string name;  // the symbolic link, with the reference string
  std::u16string link;  // the symbolic link object's name, without it
  bool enabled = false;
  bool announced = false;  // its arrival was posted (an interface enabled in a start waits for its end)
};

struct Registry {
  std::mutex lock;
  std::vector<Registration> registrations;  // in registration order
};

Registry& Interfaces() {
  static Registry* registry = new Registry();
  return *registry;
}

bool Same(std::u16string_view a, std::u16string_view b) { return CompareTextInsensitive(a, b) == 0; }

std::u16string LowerCase(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

std::u16string LinkOf(const std::u16string& instancePath, const GUID& interfaceClass) {
  std::u16string link = u"\\??\\" + instancePath;
  std::replace(link.begin() + 4, link.end(), u'\\', u'#');
  return link + u"#" + LowerCase(platform::FormatGuid(interfaceClass));
}

Registration* FindLocked(Registry& r, std::u16string_view name) {
  for (Registration& registration : r.registrations)
    if (Same(registration.name, name)) return &registration;
  return nullptr;
}

bool LinkInUseLocked(Registry& r, const Registration& self) {
  return std::any_of(r.registrations.begin(), r.registrations.end(), [&](const Registration& other) {
    return &other != &self && other.enabled && Same(other.link, self.link);
  });
}

std::u16string PdoNameOf(const std::u16string& instancePath) {
  std::lock_guard<std::mutex> guard(TreeLock());
  DeviceNode* node = FindNodeLocked(instancePath);
  return node == nullptr || node->pdo == nullptr ? std::u16string() : FullNameOfObject(node->pdo);
}

bool IsStarting(const std::u16string& instancePath) {
  std::lock_guard<std::mutex> guard(TreeLock());
  DeviceNode* node = FindNodeLocked(instancePath);
  return node != nullptr && node->starting;
}

void AnnounceLocked(Registration& registration) {
  registration.announced = true;
  PostInterfaceEvent(PnpEventInterfaceArrival, registration.interfaceClass, registration.name);
}

UNICODE_STRING Counted(const std::u16string& text) {
  UNICODE_STRING s;
  s.Buffer = const_cast<PWSTR>(text.data());
  s.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  s.MaximumLength = s.Length;
  return s;
}

NTSTATUS EnableLocked(Registry& r, Registration& registration) {
  if (registration.enabled) return STATUS_SUCCESS;
  if (!LinkInUseLocked(r, registration)) {
    std::u16string target = PdoNameOf(registration.device);
    if (target.empty()) return STATUS_INVALID_DEVICE_STATE;
    UNICODE_STRING link = Counted(registration.link);
    UNICODE_STRING device = Counted(target);
    NTSTATUS status = IoCreateSymbolicLink(&link, &device);
    if (!NT_SUCCESS(status)) return status;
  }
  registration.enabled = true;
  if (!IsStarting(registration.device)) AnnounceLocked(registration);
  return STATUS_SUCCESS;
}

void DisableLocked(Registry& r, Registration& registration) {
  if (!registration.enabled) return;
  registration.enabled = false;
  if (!LinkInUseLocked(r, registration)) {
    UNICODE_STRING link = Counted(registration.link);
    IoDeleteSymbolicLink(&link);
  }
  // Nobody was told of an arrival that never was announced.
  if (std::exchange(registration.announced, false))
    PostInterfaceEvent(PnpEventInterfaceRemoval, registration.interfaceClass, registration.name);
}

}  // namespace

void DisableInterfacesOfDevice(const std::u16string& instancePath) {
  Registry& r = Interfaces();
  std::lock_guard<std::mutex> guard(r.lock);
  for (Registration& registration : r.registrations)
    if (Same(registration.device, instancePath)) DisableLocked(r, registration);
}

void AnnounceInterfacesOfDevice(const std::u16string& instancePath) {
  Registry& r = Interfaces();
  std::lock_guard<std::mutex> guard(r.lock);
  for (Registration& registration : r.registrations)
    if (registration.enabled && !registration.announced && Same(registration.device, instancePath)) AnnounceLocked(registration);
}

void ForgetInterfacesOfDevice(const std::u16string& instancePath) {
  DisableInterfacesOfDevice(instancePath);
  Registry& r = Interfaces();
  std::lock_guard<std::mutex> guard(r.lock);
  std::erase_if(r.registrations, [&](const Registration& registration) { return Same(registration.device, instancePath); });
}

std::vector<std::u16string> InterfaceNames(const GUID* interfaceClass, const std::u16string* instancePath,
                                           bool includeDisabled) {
  Registry& r = Interfaces();
  std::lock_guard<std::mutex> guard(r.lock);
  std::vector<std::u16string> names;
  for (const Registration& registration : r.registrations) {
    if (interfaceClass != nullptr && registration.interfaceClass != *interfaceClass) continue;
    if (instancePath != nullptr && !Same(registration.device, *instancePath)) continue;
    if (registration.enabled || includeDisabled) names.push_back(registration.name);
  }
  return names;
}

bool FindInterface(std::u16string_view symbolicLink, PNP_INTERFACE_INFORMATION* information) {
  Registry& r = Interfaces();
  std::lock_guard<std::mutex> guard(r.lock);
  Registration* registration = FindLocked(r, symbolicLink);
  if (registration == nullptr) return false;
  *information = PNP_INTERFACE_INFORMATION{};
  information->InterfaceClassGuid = registration->interfaceClass;
  information->Flags = registration->enabled ? PNP_INTERFACE_ACTIVE : 0;
  CopyText(information->DeviceInstanceId, PNP_MAX_DEVICE_ID_LENGTH + 1, registration->device);
  return true;
}

}  // namespace platform::kernel::pnp

using namespace platform::kernel;
using namespace platform::kernel::pnp;

extern "C" {

NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                         PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName) {
  if (IrqlAbove(PASSIVE_LEVEL, "IoRegisterDeviceInterface")) return STATUS_INVALID_DEVICE_STATE;
  if (InterfaceClassGuid == nullptr || SymbolicLinkName == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string device;
  if (!InstancePathOfPdo(PhysicalDeviceObject, &device)) return STATUS_INVALID_DEVICE_REQUEST;
  std::u16string reference = ReferenceString == nullptr ? std::u16string() : std::u16string(ViewOf(ReferenceString));
  if (reference.find(u'\\') != std::u16string::npos) return STATUS_INVALID_PARAMETER;
  Registration registration;
  registration.device = device;
  registration.interfaceClass = *InterfaceClassGuid;
  registration.link = LinkOf(device, *InterfaceClassGuid);
  registration.name = reference.empty() ? registration.link : registration.link + u"\\" + reference;
  if (registration.name.size() > PNP_MAX_INTERFACE_NAME_LENGTH) return STATUS_INVALID_PARAMETER;

  std::u16string name;
  {
    Registry& r = Interfaces();
    std::lock_guard<std::mutex> guard(r.lock);
    Registration* existing = FindLocked(r, registration.name);
    name = existing != nullptr ? existing->name : registration.name;
    if (existing == nullptr) r.registrations.push_back(std::move(registration));
  }
  size_t bytes = (name.size() + 1) * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(AllocatePoolFor(PagedPool, bytes, kRtlStringPoolTag, __builtin_return_address(0)));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  SymbolicLinkName->Buffer = buffer;
  SymbolicLinkName->Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  SymbolicLinkName->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
  if (IrqlAbove(PASSIVE_LEVEL, "IoSetDeviceInterfaceState")) return STATUS_INVALID_DEVICE_STATE;
  if (SymbolicLinkName == nullptr || SymbolicLinkName->Buffer == nullptr) return STATUS_INVALID_PARAMETER;
  Registry& r = Interfaces();
  std::lock_guard<std::mutex> guard(r.lock);
  Registration* registration = FindLocked(r, ViewOf(SymbolicLinkName));
  if (registration == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (Enable) return EnableLocked(r, *registration);
  DisableLocked(r, *registration);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI IoGetDeviceInterfaces(const GUID* InterfaceClassGuid, PDEVICE_OBJECT PhysicalDeviceObject, ULONG Flags,
                                     PWSTR* SymbolicLinkList) {
  if (IrqlAbove(PASSIVE_LEVEL, "IoGetDeviceInterfaces")) return STATUS_INVALID_DEVICE_STATE;
  if (InterfaceClassGuid == nullptr || SymbolicLinkList == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string device;
  if (PhysicalDeviceObject != nullptr && !InstancePathOfPdo(PhysicalDeviceObject, &device))
    return STATUS_INVALID_DEVICE_REQUEST;
  std::vector<std::u16string> names = InterfaceNames(InterfaceClassGuid, PhysicalDeviceObject != nullptr ? &device : nullptr,
                                                     (Flags & DEVICE_INTERFACE_INCLUDE_NONACTIVE) != 0);
  *SymbolicLinkList = PoolStringsFor(names, true, kInterfaceListTag, __builtin_return_address(0));
  return *SymbolicLinkList == nullptr ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

}  // extern "C"
