#include "atom_table.h"

#include "../../base/utf16_text.h"

namespace platform::win32::user32 {
namespace {

std::u16string KeyOf(std::u16string_view name) { return UpcaseText(name); }

}  // namespace

ATOM AtomTable::Add(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return 0;
  std::u16string key = KeyOf(name);
  auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    ++byAtom_[found->second].references;
    return found->second;
  }
  // The lowest free value, so a table that has given values back can fill up again.
  ATOM atom = kFirst;
  for (const auto& [used, entry] : byAtom_) {
    if (used != atom) break;
    ++atom;
    if (atom == 0) return 0;
  }
  byKey_.emplace(std::move(key), atom);
  byAtom_.emplace(atom, Entry{std::u16string(name), 1});
  return atom;
}

ATOM AtomTable::Find(std::u16string_view name) const {
  auto found = byKey_.find(KeyOf(name));
  return found == byKey_.end() ? 0 : found->second;
}

void AtomTable::Release(ATOM atom) {
  auto found = byAtom_.find(atom);
  if (found == byAtom_.end()) return;
  if (--found->second.references > 0) return;
  byKey_.erase(KeyOf(found->second.name));
  byAtom_.erase(found);
}

std::u16string AtomTable::Name(ATOM atom) const {
  auto found = byAtom_.find(atom);
  return found == byAtom_.end() ? std::u16string() : found->second.name;
}

}  // namespace platform::win32::user32
