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
  // Binds `object`, which holds no handle yet, to `handle` in the permanent map.
  static bool Attach(Object* object, Handle handle) {
    if (handle == nullptr || object->*member != nullptr) return false;
    object->*member = handle;
    ThisThread().permanent[handle] = object;
    return true;
  }
  // Lets the object's handle go (answering it) without destroying what it stands for.
  static Handle Detach(Object* object) {
    Handle handle = object->*member;
    if (handle != nullptr && FromHandlePermanent(handle) == object) ThisThread().permanent.erase(handle);
    object->*member = nullptr;
    return handle;
  }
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
