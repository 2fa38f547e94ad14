#include "handle_table.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "../../base/verifier.h"

namespace platform::win32 {
namespace {

struct TableState {
  std::mutex lock;
  std::unordered_map<ULONG_PTR, std::shared_ptr<HandleObject>> entries;
  ULONG_PTR next = HandleTable::kFirstOwnHandle;
};

TableState& TheTableState() {
  static TableState state;
  return state;
}

std::string HandleText(HANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", handle);
  return text;
}

}  // namespace

HANDLE HandleTable::Insert(std::shared_ptr<HandleObject> object) {
  TableState& s = TheTableState();
  std::lock_guard<std::mutex> guard(s.lock);
  ULONG_PTR value = s.next;
  s.next += 4;
  s.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

HANDLE HandleTable::InsertAt(HANDLE value, std::shared_ptr<HandleObject> object) {
  const auto number = reinterpret_cast<ULONG_PTR>(value);
  if (number == 0 || number % 4 != 0 || number >= kFirstOwnHandle) return nullptr;
  TableState& s = TheTableState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.entries.emplace(number, std::move(object)).second ? value : nullptr;
}

std::shared_ptr<HandleObject> HandleTable::Lookup(HANDLE handle) {
  TableState& s = TheTableState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.entries.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == s.entries.end() ? nullptr : it->second;
}

bool HandleTable::Close(HANDLE handle) {
  std::shared_ptr<HandleObject> object;
  {
    TableState& s = TheTableState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.entries.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it != s.entries.end()) {
      object = std::move(it->second);
      s.entries.erase(it);
    }
  }
  if (!object) {
    VerifierFail("CloseHandle of handle " + HandleText(handle) + ", which is not open (closed twice or never opened)");
    return false;
  }
  // Outside the table lock: closing may call into the kernel and back into the table.
  object->OnHandleClosed();
  return true;
}

HANDLE HandleTable::Duplicate(HANDLE handle) {
  std::shared_ptr<HandleObject> object = Lookup(handle);
  return object ? Insert(std::move(object)) : nullptr;
}

std::size_t HandleTable::OpenCount() {
  TableState& s = TheTableState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.entries.size();
}

}  // namespace platform::win32
