// The string atoms of a window station: class names and registered window messages share one
// table of values from 0xC000 to 0xFFFF, compared without regard to letter case. Not locked: the
// window station that owns the table guards it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "user32_types.h"

namespace platform::win32::user32 {

class AtomTable {
 public:
  static constexpr ATOM kFirst = 0xC000;
  static constexpr size_t kMaxNameLength = 255;

  // The atom for `name`, adding it or counting one more reference. 0 when the name is empty or
  // too long, or the table is full.
  ATOM Add(std::u16string_view name);
  // The atom of `name`, 0 when it is not in the table.
  ATOM Find(std::u16string_view name) const;
  // Drops one reference; the atom goes away with its last one.
  void Release(ATOM atom);
  // The name as first added; empty for an unknown atom.
  std::u16string Name(ATOM atom) const;

 private:
  struct Entry {
    std::u16string name;
    size_t references = 0;
  };
  // Keyed by the upper-cased name.
  std::map<std::u16string, ATOM> byKey_;
  std::map<ATOM, Entry> byAtom_;
};

}  // namespace platform::win32::user32
