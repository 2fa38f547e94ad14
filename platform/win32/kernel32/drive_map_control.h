// The platform's own controls beside the Windows interface of drive_map.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
//
// The computer's drive map: which drive letters exist and which folder of the installation image
// each one is. One map per process (one simulated computer), set by the machine layer at boot and
// changed later when a volume arrives or leaves (a USB stick). Letters are case-insensitive.
//
// Observers learn of every change with the letters that arrived and the letters that left, so that
// volume arrival and removal can be reported after the change.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "drive_map.h"

namespace platform::win32 {

struct MappedDrive {
  std::filesystem::path folder;  // absolute host folder
  UINT type = DRIVE_FIXED;
};

struct DriveMapChange {
  std::vector<WCHAR> arrived;  // upper-case letters
  std::vector<WCHAR> removed;
};

class DriveMap {
 public:
  // Replaces the whole map. Letters must be A-Z or a-z and folders absolute; anything else throws
  // std::invalid_argument (a computer described wrongly must not boot).
  static void Set(const std::map<char, std::filesystem::path>& drives);
  // Adds or replaces one drive (a volume arriving).
  static void Mount(WCHAR letter, const std::filesystem::path& folder, UINT type = DRIVE_FIXED);
  // Removes one drive (a volume leaving); false when it was not mapped.
  static bool Unmount(WCHAR letter);

  static std::optional<MappedDrive> Find(WCHAR letter);
  // Upper-case letter -> drive, in letter order.
  static std::map<WCHAR, MappedDrive> Snapshot();

  using Observer = std::function<void(const DriveMapChange&)>;
  // Observers run on the thread that changed the map, after the change, without the map's lock.
  static int AddObserver(Observer observer);
  static void RemoveObserver(int id);
};

// Upper-case letter for 'a'-'z'/'A'-'Z', 0 for anything else.
WCHAR NormalizeDriveLetter(WCHAR letter);

// What the machine layer calls at boot.
void SetDriveMap(const std::map<char, std::filesystem::path>& drives);

}  // namespace platform::win32
