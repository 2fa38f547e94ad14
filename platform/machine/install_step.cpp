#include "install_step.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "../base/utf16_text.h"
#include "../base/winerror.h"
#include "../kernel/driver_loader.h"
#include "../kernel/kernel_handles.h"
#include "../kernel/pnp_driver_install.h"
#include "../kernel/registry_hive.h"
#include "../kernel/registry_key_control.h"
#include "../win32/kernel32/system_information_control.h"
#include "../win32/kernel32/win32_path.h"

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
  if (l.kind != "kernel_driver" && l.kind != "export_driver" && l.kind != "library" && l.kind != "hardware_id")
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

// The hardware ID joins the kernel driver of that image listed before it.
void AddHardwareId(const ManifestLine& l, int line, std::vector<Deliverable>& deliverables) {
  std::string where = "deliverables manifest line " + std::to_string(line);
  if (!IsHardwareId(l.rest)) Fail(where + ": '" + l.rest + "' is no hardware id");
  for (Deliverable& d : deliverables) {
    if (d.image != l.image) continue;
    if (d.kind != Deliverable::Kind::KernelDriver) Fail(where + ": " + l.image + " is no kernel driver and serves no device");
    d.hardwareIds.push_back(WidenUtf8(l.rest));
    return;
  }
  Fail(where + ": no kernel driver " + l.image + " listed before its hardware id");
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
    if (l.kind == "hardware_id")
      AddHardwareId(l, line, deliverables);
    else
      deliverables.push_back(MakeDeliverable(l, line));
  }
  return deliverables;
}

void InstallDeliverables(const std::vector<Deliverable>& deliverables) {
  for (const Deliverable& d : deliverables) {
    CopyIntoImage(d);
    if (d.kind != Deliverable::Kind::KernelDriver) continue;
    ServiceEntry entry;
    std::u16string image = WidenUtf8(d.image);
    entry.name = image.substr(0, image.size() - 4);
    entry.start = d.start;
    entry.imagePath = u"\\SystemRoot\\System32\\drivers\\" + image;
    NTSTATUS status = WriteServiceEntry(entry);
    if (!NT_SUCCESS(status)) Fail("cannot write the service of " + d.image + " (status " + std::to_string(status) + ")");
    for (const std::u16string& id : d.hardwareIds) {
      status = kernel::pnp::InstallDriverForId(id, kernel::pnp::DriverBinding{entry.name, {}, {}, {}, {}});
      if (!NT_SUCCESS(status))
        Fail("cannot enter " + NarrowUtf16(id) + " for " + d.image + " (status " + std::to_string(status) + ")");
    }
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
