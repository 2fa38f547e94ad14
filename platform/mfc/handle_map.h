// The per-thread map from a handle to the object the class library keeps for it, as CImageList
// and CMenu use it: a permanent part (objects the program attached) and a temporary part (objects
// FromHandle makes for handles it finds in neither, deleted by the idle-time clean-up without
// destroying what their handles stand for).
#pragma once

#include <memory>
#include <unordered_map>

// `Object` has a public member `Handle Object::*member` that holds its handle; the clean-up clears
// it before deleting a temporary object, so the object's destructor leaves the handle alone.
template <class Handle, class Object, Handle Object::*member>
class TdHandleMap {
 public:
  static Object* FromHandle(Handle handle) {
    if (handle == nullptr) return nullptr;
    if (Object* permanent = FromHandlePermanent(handle)) return permanent;
    std::unique_ptr<Object>& temporary = ThisThread().temporary[handle];
    if (!temporary) {
      temporary = std::make_unique<Object>();
      (*temporary).*member = handle;
    }
    return temporary.get();
  }
  static Object* FromHandlePermanent(Handle handle) {
    Maps& maps = ThisThread();
    auto found = maps.permanent.find(handle);
    return found != maps.permanent.end() ? found->second : nullptr;
  }
  static void SetPermanent(Handle handle, Object* object) { ThisThread().permanent[handle] = object; }
  static void RemovePermanent(Handle handle) { ThisThread().permanent.erase(handle); }
  static void DeleteTemporary() {
    Maps& maps = ThisThread();
    for (auto& [handle, object] : maps.temporary) (*object).*member = nullptr;
    maps.temporary.clear();
  }

 private:
  struct Maps {
    std::unordered_map<Handle, Object*> permanent;
    std::unordered_map<Handle, std::unique_ptr<Object>> temporary;
  };
  static Maps& ThisThread() {
    thread_local Maps maps;
    return maps;
  }
};
