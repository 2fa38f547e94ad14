#include "install_step.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "../base/utf16_text.h"
#include "../base/winerror.h"
#include "../classdrv/inputclass/input_driver_setup.h"
#include "../kernel/driver_loader.h"
#include "../kernel/kernel_handles.h"
#include "../kernel/pnp_driver_install.h"
#include "../kernel/registry_hive.h"
#include "../kernel/registry_key_control.h"
#include "../win32/kernel32/system_information_control.h"
#include "../win32/kernel32/win32_path.h"
#include "setup_root_devices.h"

namespace platform::machine {
namespace {

NTSTATUS SetValue(HANDLE key, const char16_t* name, ULONG type, const void* data, size_t size) {
  std::u16string text(name);
  UNICODE_STRING valueName{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), text.data()};
  return ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), static_cast<ULONG>(size));
}

NTSTATUS SetDword(HANDLE key, const char16_t* name, ULONG value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof(value));
}

[[noreturn]] void Fail(const std::string& what) { throw InstallError(what); }

ULONG StartType(const std::string& text, int line) {
  if (text == "boot") return SERVICE_BOOT_START;
  if (text == "system") return SERVICE_SYSTEM_START;
  if (text == "auto") return SERVICE_AUTO_START;
  if (text == "demand") return SERVICE_DEMAND_START;
  Fail("deliverables manifest line " + std::to_string(line) + ": unknown start type '" + text + "'");
}

// An image name is one file name ending in the extension of its kind (".sys", ".dll"): nothing
// that could lead elsewhere in the image.
bool IsImageName(const std::string& name, std::string_view extension) {
  if (name.size() <= extension.size() || name.find_first_of("/\\:") != std::string::npos || name[0] == '.') return false;
  std::string tail = name.substr(name.size() - extension.size());
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == extension;
}

// A Plug and Play ID becomes registry key names, one per part: printable ASCII without spaces
// or commas, and no empty part.
bool IsHardwareId(const std::string& id) {
  if (id.empty() || id.front() == '\\' || id.back() == '\\' || id.find("\\\\") != std::string::npos) return false;
  for (char c : id) {
    if (c <= ' ' || c > '~' || c == ',') return false;
  }
  return true;
}

struct ManifestLine {
  std::string kind, image, start, rest;
};

ManifestLine SplitLine(const std::string& text, int line) {
  std::istringstream in(text);
  ManifestLine l;
  in >> l.kind >> l.image >> l.start;
  std::getline(in >> std::ws, l.rest);
  if (l.kind != "kernel_driver" && l.kind != "export_driver" && l.kind != "library" && l.kind != "hardware_id" &&
      l.kind != "class_filter" && l.kind != "parameter" && l.kind != "processor" && l.kind != "root_device")
    Fail("deliverables manifest line " + std::to_string(line) + ": unknown kind '" + l.kind + "'");
  std::string_view extension = l.kind == "library" ? ".dll" : ".sys";
  if (!IsImageName(l.image, extension) || l.rest.empty())
    Fail("deliverables manifest line " + std::to_string(line) + ": expected <kind> <image" + std::string(extension) +
         "> <start> <file or id>");
  return l;
}

Deliverable MakeDeliverable(const ManifestLine& l, int line) {
  Deliverable d;
  d.image = l.image;
  d.kind = l.kind == "kernel_driver"   ? Deliverable::Kind::KernelDriver
           : l.kind == "export_driver" ? Deliverable::Kind::ExportDriver
                                       : Deliverable::Kind::Library;
  if (d.kind == Deliverable::Kind::KernelDriver) d.start = StartType(l.start, line);
  d.builtFile = l.rest;
  return d;
}

// The kernel driver of `image` listed before `line`.
Deliverable& EarlierKernelDriver(const ManifestLine& l, const std::string& what, std::vector<Deliverable>& deliverables) {
  for (Deliverable& d : deliverables) {
    if (d.image != l.image) continue;
    if (d.kind != Deliverable::Kind::KernelDriver) Fail(what + ": " + l.image + " is no kernel driver");
    return d;
  }
  Fail(what + ": no kernel driver " + l.image + " listed before it");
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": hexadecimal digits and dashes only, so that the GUID
// names one class key.
bool IsGuidText(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

Deliverable::Parameter ParameterOf(const ManifestLine& l, const std::string& where) {
  size_t equals = l.rest.find('=');
  Deliverable::Parameter p;
  if (equals == 0 || equals == std::string::npos || l.rest.find_first_of("\\/") < equals)
    Fail(where + ": expected <name>=<value>");
  p.name = WidenUtf8(l.rest.substr(0, equals));
  std::string value = l.rest.substr(equals + 1);
  if (l.start == "sz") {
    p.type = REG_SZ;
    p.text = WidenUtf8(value);
    return p;
  }
  if (l.start != "dword") Fail(where + ": unknown value type '" + l.start + "'");
  char* end = nullptr;
  unsigned long long number = std::strtoull(value.c_str(), &end, 0);
  if (value.empty() || *end != 0 || number > 0xFFFFFFFFull) Fail(where + ": '" + value + "' is no DWORD");
  p.number = static_cast<ULONG>(number);
  return p;
}

// Hardware IDs, class filters and parameters join the kernel driver of that image listed before.
void AddToDriver(const ManifestLine& l, int line, std::vector<Deliverable>& deliverables) {
  std::string where = "deliverables manifest line " + std::to_string(line);
  Deliverable& d = EarlierKernelDriver(l, where, deliverables);
  if (l.kind == "hardware_id" || l.kind == "root_device") {
    if (!IsHardwareId(l.rest)) Fail(where + ": '" + l.rest + "' is no hardware id");
    (l.kind == "hardware_id" ? d.hardwareIds : d.rootDevices).push_back(WidenUtf8(l.rest));
  } else if (l.kind == "class_filter") {
    if (l.start != "above" && l.start != "below") Fail(where + ": a class filter is above or below the class driver");
    if (!IsGuidText(l.rest)) Fail(where + ": '" + l.rest + "' is no setup class GUID");
    d.classFilters.push_back(Deliverable::ClassFilter{WidenUtf8(l.rest), l.start == "above"});
  } else if (l.kind == "processor") {
    if (l.rest != "x86" && l.rest != "x64") Fail(where + ": unknown processor '" + l.rest + "'");
    d.forX64.push_back(l.rest == "x64");
  } else {
    d.parameters.push_back(ParameterOf(l, where));
  }
}

bool IsForThisComputer(const Deliverable& d) {
  bool x64 = win32::CurrentComputerIdentity().x64;
  return d.forX64.empty() || std::find(d.forX64.begin(), d.forX64.end(), x64) != d.forX64.end();
}

// The Windows path a deliverable is installed as: drivers in \SystemRoot\System32\drivers,
// libraries in the program folder on the system drive.
std::u16string InstalledPath(const Deliverable& d) {
  std::u16string windowsFolder = win32::CurrentComputerIdentity().windowsFolder;  // "X:\..."
  if (d.kind == Deliverable::Kind::Library) return windowsFolder.substr(0, 2) + u"\\Program Files\\TD\\" + WidenUtf8(d.image);
  return windowsFolder + u"\\System32\\drivers\\" + WidenUtf8(d.image);
}

// The host file of the deliverable's installed path.
std::filesystem::path InstalledHostFile(const Deliverable& d) {
  win32::WindowsPath parsed;
  std::filesystem::path host;
  if (win32::ParseWindowsPath(InstalledPath(d), parsed) != ERROR_SUCCESS || win32::ToHostPath(parsed, host) != ERROR_SUCCESS)
    Fail("the image has no folder for " + d.image + " (is its system drive mapped?)");
  return host;
}

void CopyIntoImage(const Deliverable& d) {
  std::filesystem::path target = InstalledHostFile(d);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  std::filesystem::copy_file(d.builtFile, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) Fail("cannot install " + d.builtFile.string() + " as " + target.string() + ": " + error.message());
}

}  // namespace

std::vector<Deliverable> ReadDeliverablesManifest(const std::filesystem::path& manifest) {
  std::ifstream in(manifest);
  if (!in) Fail("cannot read deliverables manifest '" + manifest.string() + "'");
  std::vector<Deliverable> deliverables;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    ManifestLine l = SplitLine(text, line);
    if (l.kind == "hardware_id" || l.kind == "class_filter" || l.kind == "parameter" || l.kind == "processor" ||
        l.kind == "root_device")
      AddToDriver(l, line, deliverables);
    else
      deliverables.push_back(MakeDeliverable(l, line));
  }
  return deliverables;
}

namespace {

void EnterClassFilter(const std::u16string& service, const Deliverable::ClassFilter& filter) {
  std::vector<std::u16string> filters = kernel::pnp::ClassFilters(filter.setupClass, true);
  std::erase(filters, service);
  if (filter.aboveClassDriver)
    filters.push_back(service);
  else
    filters.insert(filters.begin(), service);
  NTSTATUS status = kernel::pnp::SetClassFilters(filter.setupClass, true, filters);
  if (!NT_SUCCESS(status)) Fail("cannot enter " + NarrowUtf16(service) + " as a class filter (status " + std::to_string(status) + ")");
}

void WriteParameters(const std::u16string& service, const std::vector<Deliverable::Parameter>& parameters) {
  if (parameters.empty()) return;
  HANDLE key = nullptr;
  NTSTATUS status = kernel::OpenKeyByPath(std::u16string(kernel::kServicesKeyPath) + service + u"\\Parameters", KEY_ALL_ACCESS,
                                          kernel::KeyPathCreation::kCreateAll, &key);
  for (const Deliverable::Parameter& p : parameters) {
    if (!NT_SUCCESS(status)) break;
    std::u16string text = p.text + u'\0';
    status = p.type == REG_DWORD ? SetDword(key, p.name.c_str(), p.number)
                                 : SetValue(key, p.name.c_str(), REG_SZ, text.data(), text.size() * sizeof(char16_t));
  }
  if (key != nullptr) ZwClose(key);
  if (!NT_SUCCESS(status)) Fail("cannot write the parameters of " + NarrowUtf16(service) + " (status " + std::to_string(status) + ")");
}

}  // namespace

void InstallDeliverables(const std::vector<Deliverable>& deliverables) {
  // The classes' own drivers come with Windows, before any filter is entered beside them.
  NTSTATUS defaults = classdrv::WriteInputDriverEntries();
  if (!NT_SUCCESS(defaults)) Fail("cannot write the input drivers' entries (status " + std::to_string(defaults) + ")");
  for (const Deliverable& d : deliverables) {
    if (!IsForThisComputer(d)) continue;
    CopyIntoImage(d);
    if (d.kind != Deliverable::Kind::KernelDriver) continue;
    ServiceEntry entry;
    std::u16string image = WidenUtf8(d.image);
    entry.name = image.substr(0, image.size() - 4);
    entry.start = d.start;
    entry.imagePath = u"\\SystemRoot\\System32\\drivers\\" + image;
    NTSTATUS status = WriteServiceEntry(entry);
    if (!NT_SUCCESS(status)) Fail("cannot write the service of " + d.image + " (status " + std::to_string(status) + ")");
    std::vector<std::u16string> ids = d.hardwareIds;
    ids.insert(ids.end(), d.rootDevices.begin(), d.rootDevices.end());
    for (const std::u16string& id : ids) {
      status = kernel::pnp::InstallDriverForId(id, kernel::pnp::DriverBinding{entry.name, {}, {}, {}, {}});
      if (!NT_SUCCESS(status))
        Fail("cannot enter " + NarrowUtf16(id) + " for " + d.image + " (status " + std::to_string(status) + ")");
    }
    for (const std::u16string& id : d.rootDevices) {
      std::u16string node;
      status = WriteSetupRootDevice(entry.name, id, &node);
      if (!NT_SUCCESS(status))
        Fail("cannot create the device node of " + NarrowUtf16(id) + " (status " + std::to_string(status) + ")");
    }
    for (const Deliverable::ClassFilter& filter : d.classFilters) EnterClassFilter(entry.name, filter);
    WriteParameters(entry.name, d.parameters);
  }
  NTSTATUS status = kernel::registry::FlushHive();
  if (!NT_SUCCESS(status)) Fail("cannot write the registry hive (status " + std::to_string(status) + ")");
}

NTSTATUS WriteServiceEntry(const ServiceEntry& entry) {
  HANDLE key = nullptr;
  NTSTATUS status = kernel::OpenKeyByPath(std::u16string(kernel::kServicesKeyPath) + entry.name, KEY_ALL_ACCESS,
                                          kernel::KeyPathCreation::kCreateAll, &key);
  if (!NT_SUCCESS(status)) return status;
  status = SetDword(key, u"Type", entry.type);
  if (NT_SUCCESS(status)) status = SetDword(key, u"Start", entry.start);
  if (NT_SUCCESS(status)) status = SetDword(key, u"ErrorControl", entry.errorControl);
  if (NT_SUCCESS(status) && !entry.imagePath.empty())
    status = SetValue(key, u"ImagePath", REG_EXPAND_SZ, entry.imagePath.c_str(), (entry.imagePath.size() + 1) * sizeof(WCHAR));
  ZwClose(key);
  return status;
}

}  // namespace platform::machine
