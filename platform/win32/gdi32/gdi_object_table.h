// The one table of a process's GDI objects: every HGDIOBJ (stock objects, regions, device
// contexts, brushes, and the pens, fonts and bitmaps the drawing work adds) is a handle of it.
//
// A handle carries its object's kind (an OBJ_ value) in its low byte and a serial number above
// it; serials are never reused, so a deleted handle never comes to name another object. Stock
// objects and the system colour brushes are permanent: DeleteObject leaves them be.
//
// Objects a program leaves behind when it exits are reported in its debug log (gdi_leak_report.h).
//
// The table's own lock guards its entries; ContentLock() guards what is inside the objects (a
// region's rectangles, a device context's state), held for the length of one GDI call.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "gdi_types.h"

namespace platform::win32::gdi32 {

// The base of every object in the table.
struct GdiObject {
  virtual ~GdiObject() = default;
};

class GdiObjectTable {
 public:
  enum class Removal { Removed, Permanent, NoObject };

  static GdiObjectTable& OfProcess();

  HGDIOBJ Add(DWORD kind, std::shared_ptr<GdiObject> object, bool permanent = false);
  // The object of `handle` when it is one of `kind`; null otherwise.
  template <class T>
  std::shared_ptr<T> Find(HGDIOBJ handle, DWORD kind) {
    std::shared_ptr<GdiObject> object = FindAny(handle, kind);
    return std::dynamic_pointer_cast<T>(object);
  }
  // Calls `visit(object)` for each live object of `kind` (the table's lock is not held meanwhile).
  template <class T, class Visit>
  void ForEach(DWORD kind, Visit visit) {
    for (const std::shared_ptr<GdiObject>& object : ObjectsOf(kind)) {
      if (auto typed = std::dynamic_pointer_cast<T>(object)) visit(*typed);
    }
  }
  // The objects a program made and has not deleted, with their kinds, oldest first (stock objects
  // and the system's brushes are not among them).
  std::vector<std::pair<HGDIOBJ, DWORD>> OwnObjects();
  // The OBJ_ kind of a live object, 0 for none.
  DWORD KindOf(HGDIOBJ handle);
  Removal Remove(HGDIOBJ handle);
  std::mutex& ContentLock() { return content_; }

 private:
  struct Entry {
    DWORD kind = 0;
    bool permanent = false;
    std::shared_ptr<GdiObject> object;
  };

  GdiObjectTable() = default;
  std::shared_ptr<GdiObject> FindAny(HGDIOBJ handle, DWORD kind);
  std::vector<std::shared_ptr<GdiObject>> ObjectsOf(DWORD kind);

  std::mutex lock_;
  std::mutex content_;
  std::map<ULONG_PTR, Entry> entries_;
  ULONG_PTR nextSerial_ = 1;
};

// The process's table: what the functions of the graphics library look their objects up in.
inline GdiObjectTable& Table() { return GdiObjectTable::OfProcess(); }

}  // namespace platform::win32::gdi32
