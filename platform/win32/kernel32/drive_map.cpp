#include "drive_map_control.h"

#include <mutex>
#include <stdexcept>

namespace platform::win32 {
namespace {

struct MapState {
  std::mutex lock;
  std::map<WCHAR, MappedDrive> drives;
  std::map<int, DriveMap::Observer> observers;
  int nextObserver = 1;
};

MapState& TheMapState() {
  static MapState state;
  return state;
}

WCHAR CheckedLetter(WCHAR letter) {
  WCHAR upper = NormalizeDriveLetter(letter);
  if (upper == 0) throw std::invalid_argument("a drive letter must be A-Z");
  return upper;
}

void CheckFolder(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) throw std::invalid_argument("a drive's folder must be absolute: " + folder.string());
}

DriveMapChange Difference(const std::map<WCHAR, MappedDrive>& before, const std::map<WCHAR, MappedDrive>& after) {
  DriveMapChange change;
  for (const auto& [letter, drive] : before) {
    auto it = after.find(letter);
    if (it == after.end() || it->second.folder != drive.folder) change.removed.push_back(letter);
  }
  for (const auto& [letter, drive] : after) {
    auto it = before.find(letter);
    if (it == before.end() || it->second.folder != drive.folder) change.arrived.push_back(letter);
  }
  return change;
}

// Edits the map under its lock and tells the observers afterwards, outside the lock so that they may
// read the map.
void Change(const std::function<void(std::map<WCHAR, MappedDrive>&)>& edit) {
  MapState& s = TheMapState();
  DriveMapChange change;
  std::vector<DriveMap::Observer> observers;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    std::map<WCHAR, MappedDrive> next = s.drives;
    edit(next);
    change = Difference(s.drives, next);
    s.drives = std::move(next);
    for (const auto& [id, observer] : s.observers) observers.push_back(observer);
  }
  if (change.arrived.empty() && change.removed.empty()) return;
  for (const auto& observer : observers) observer(change);
}

}  // namespace

WCHAR NormalizeDriveLetter(WCHAR letter) {
  if (letter >= u'a' && letter <= u'z') return static_cast<WCHAR>(letter - u'a' + u'A');
  if (letter >= u'A' && letter <= u'Z') return letter;
  return 0;
}

void DriveMap::Set(const std::map<char, std::filesystem::path>& drives) {
  std::map<WCHAR, MappedDrive> next;
  for (const auto& [letter, folder] : drives) {
    CheckFolder(folder);
    next[CheckedLetter(static_cast<WCHAR>(static_cast<unsigned char>(letter)))] = MappedDrive{folder, DRIVE_FIXED};
  }
  Change([&](std::map<WCHAR, MappedDrive>& drives) { drives = std::move(next); });
}

void DriveMap::Mount(WCHAR letter, const std::filesystem::path& folder, UINT type) {
  CheckFolder(folder);
  WCHAR upper = CheckedLetter(letter);
  Change([&](std::map<WCHAR, MappedDrive>& drives) { drives[upper] = MappedDrive{folder, type}; });
}

bool DriveMap::Unmount(WCHAR letter) {
  bool removed = false;
  Change([&](std::map<WCHAR, MappedDrive>& drives) { removed = drives.erase(NormalizeDriveLetter(letter)) != 0; });
  return removed;
}

std::optional<MappedDrive> DriveMap::Find(WCHAR letter) {
  MapState& s = TheMapState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.drives.find(NormalizeDriveLetter(letter));
  if (it == s.drives.end()) return std::nullopt;
  return it->second;
}

std::map<WCHAR, MappedDrive> DriveMap::Snapshot() {
  MapState& s = TheMapState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.drives;
}

int DriveMap::AddObserver(Observer observer) {
  MapState& s = TheMapState();
  std::lock_guard<std::mutex> guard(s.lock);
  int id = s.nextObserver++;
  s.observers.emplace(id, std::move(observer));
  return id;
}

void DriveMap::RemoveObserver(int id) {
  MapState& s = TheMapState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.observers.erase(id);
}

void SetDriveMap(const std::map<char, std::filesystem::path>& drives) { DriveMap::Set(drives); }

}  // namespace platform::win32
