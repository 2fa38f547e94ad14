#include "gdi_object_table.h"

#include "gdi_leak_report.h"

namespace platform::win32::gdi32 {
namespace {

constexpr unsigned kKindBits = 8;

ULONG_PTR ValueOf(HGDIOBJ handle) { return reinterpret_cast<ULONG_PTR>(handle); }

}  // namespace

GdiObjectTable& GdiObjectTable::OfProcess() {
  // Never destroyed: objects may be used by threads that run on during process exit.
  static GdiObjectTable* table = [] {
    auto* made = new GdiObjectTable;
    ReportLeftObjectsAtExit();
    return made;
  }();
  return *table;
}

HGDIOBJ GdiObjectTable::Add(DWORD kind, std::shared_ptr<GdiObject> object, bool permanent) {
  std::lock_guard<std::mutex> guard(lock_);
  ULONG_PTR value = (nextSerial_++ << kKindBits) | (kind & ((1u << kKindBits) - 1));
  entries_[value] = Entry{kind, permanent, std::move(object)};
  return reinterpret_cast<HGDIOBJ>(value);
}

std::shared_ptr<GdiObject> GdiObjectTable::FindAny(HGDIOBJ handle, DWORD kind) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(ValueOf(handle));
  if (it == entries_.end() || it->second.kind != kind) return nullptr;
  return it->second.object;
}

std::vector<std::shared_ptr<GdiObject>> GdiObjectTable::ObjectsOf(DWORD kind) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<GdiObject>> objects;
  for (const auto& [value, entry] : entries_) {
    if (entry.kind == kind) objects.push_back(entry.object);
  }
  return objects;
}

std::vector<std::pair<HGDIOBJ, DWORD>> GdiObjectTable::OwnObjects() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::pair<HGDIOBJ, DWORD>> own;
  for (const auto& [value, entry] : entries_) {
    if (!entry.permanent) own.emplace_back(reinterpret_cast<HGDIOBJ>(value), entry.kind);
  }
  return own;
}

DWORD GdiObjectTable::KindOf(HGDIOBJ handle) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(ValueOf(handle));
  return it == entries_.end() ? 0 : it->second.kind;
}

GdiObjectTable::Removal GdiObjectTable::Remove(HGDIOBJ handle) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(ValueOf(handle));
  if (it == entries_.end()) return Removal::NoObject;
  if (it->second.permanent) return Removal::Permanent;
  entries_.erase(it);
  return Removal::Removed;
}

}  // namespace platform::win32::gdi32
