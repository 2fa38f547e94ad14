// The library's state in a process: whether GdiplusStartup has started it (and with which
// tokens), the objects of the flat API that are alive, and the one lock every flat call holds.
// A flat object's pointer is the address of its object here; a pointer is only ever looked up,
// never dereferenced unchecked, so a stale or foreign pointer answers InvalidParameter.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "gdiplus_flat.h"

namespace platform::win32::gdiplus {

struct FlatObject {
  virtual ~FlatObject() = default;
};

class Session {
 public:
  static Session& OfProcess();

  // The lock of every flat call (objects are plain data under it).
  std::mutex& Lock() { return lock_; }
  bool Started() const { return !tokens_.empty(); }
  ULONG_PTR Start();
  // False for a token no Start gave; the last token ends the session and frees every object.
  bool End(ULONG_PTR token);

  // The object's key for the flat API.
  void* Add(std::shared_ptr<FlatObject> object);
  template <class T>
  std::shared_ptr<T> Find(const void* key) const {
    auto it = objects_.find(key);
    return it == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // Takes the object out when it is a T; false otherwise.
  template <class T>
  bool Remove(const void* key) {
    if (Find<T>(key) == nullptr) return false;
    objects_.erase(key);
    return true;
  }

 private:
  Session() = default;

  std::mutex lock_;
  std::set<ULONG_PTR> tokens_;
  ULONG_PTR nextToken_ = 1;
  std::map<const void*, std::shared_ptr<FlatObject>> objects_;
};

// Runs `work` (which answers a Status) under the session's lock once the library is started.
template <class Work>
Gdiplus::Status FlatCall(Work work) {
  Session& session = Session::OfProcess();
  std::lock_guard<std::mutex> guard(session.Lock());
  if (!session.Started()) return Gdiplus::GdiplusNotInitialized;
  return work(session);
}

// Adds `object` and hands its key out as a flat pointer of type Out.
template <class Out>
Gdiplus::Status HandOut(Session& session, std::shared_ptr<FlatObject> object, Out** out) {
  *out = static_cast<Out*>(session.Add(std::move(object)));
  return Gdiplus::Ok;
}

}  // namespace platform::win32::gdiplus
