#include "object_manager_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "../base/path_components.h"
#include "../base/utf16_text.h"
#include "../base/verifier.h"
#include "irql.h"
#include "work_item_control.h"

struct _OBJECT_TYPE {
  const char* name;
  platform::kernel::ObjectDeleteProcedure onDelete = nullptr;
  platform::kernel::ObjectCloseProcedure onLastHandle = nullptr;
};

namespace platform::kernel {
namespace {

OBJECT_TYPE fileType{"File"};
OBJECT_TYPE deviceType{"Device"};
OBJECT_TYPE driverType{"Driver"};
OBJECT_TYPE eventType{"Event"};
OBJECT_TYPE threadType{"Thread"};
OBJECT_TYPE processType{"Process"};
OBJECT_TYPE mutantType{"Mutant"};
OBJECT_TYPE semaphoreType{"Semaphore"};
OBJECT_TYPE keyType{"Key"};
OBJECT_TYPE symbolicLinkType{"SymbolicLink"};
OBJECT_TYPE directoryType{"Directory"};
OBJECT_TYPE tokenType{"Token"};
OBJECT_TYPE sectionType{"Section"};

struct ObjectHeader;

struct UpcaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareTextInsensitive(a, b) < 0; }
};

struct Directory {
  std::map<std::u16string, ObjectHeader*, UpcaseLess> entries;
};

struct ObjectHeader {
  POBJECT_TYPE type = nullptr;
  PVOID body = nullptr;
  LONG_PTR pointerCount = 1;
  LONG handleCount = 0;
  bool permanent = false;
  Directory* directory = nullptr;  // where its name is, if it has one
  std::u16string name;             // the last part of its name
  void (*foreignReference)(PVOID) = nullptr;
  void (*foreignDereference)(PVOID) = nullptr;
  Directory* ownDirectory = nullptr;  // for directory objects
  std::u16string linkTarget;          // for symbolic links
};

struct ObjectManager {
  std::mutex lock;
  std::unordered_map<PVOID, ObjectHeader*> objects;
  Directory root;

  ObjectManager();
  ObjectHeader* FindLocked(PVOID body, const char* what) {
    auto it = objects.find(body);
    if (it != objects.end()) return it->second;
    VerifierFail(std::string(what) + " on " + PointerText(body) + ", which is no kernel object");
    return nullptr;
  }
  static std::string PointerText(PVOID p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
  }
  NTSTATUS InsertNameLocked(ObjectHeader* header, std::u16string_view path);
  NTSTATUS LookupLocked(std::u16string_view path, bool openLink, ObjectHeader** found, std::u16string* rest);
  void UnnameLocked(ObjectHeader* header) {
    if (header->directory == nullptr) return;
    header->directory->entries.erase(header->name);
    header->directory = nullptr;
  }
};

ObjectManager& Manager() {
  static ObjectManager* manager = new ObjectManager();  // lives as long as the process
  return *manager;
}

PVOID NewBody(size_t size) {
  void* body = std::calloc(1, size == 0 ? 1 : size);
  if (body == nullptr) throw std::bad_alloc();
  return body;
}

ObjectHeader* NewDirectoryLocked(ObjectManager& m, Directory* parent, const std::u16string& name) {
  auto* header = new ObjectHeader();
  header->type = &directoryType;
  header->ownDirectory = new Directory();
  header->body = header->ownDirectory;
  header->permanent = true;
  header->directory = parent;
  header->name = name;
  parent->entries[name] = header;
  m.objects[header->body] = header;
  return header;
}

ObjectManager::ObjectManager() {
  for (const char16_t* name : {u"Device", u"Driver", u"??", u"BaseNamedObjects"}) NewDirectoryLocked(*this, &root, name);
  auto* link = new ObjectHeader();
  link->type = &symbolicLinkType;
  link->body = NewBody(1);
  link->permanent = true;
  link->linkTarget = u"\\??";
  link->directory = &root;
  link->name = u"DosDevices";
  root.entries[link->name] = link;
  objects[link->body] = link;
}

// Splits "\A\B\C" into its parts; false for a path that does not start at the root or has an
// empty part.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>* parts) {
  if (path.empty() || path[0] != u'\\') return false;
  return SplitRelativePath(path.substr(1), parts);
}

std::u16string JoinRest(const std::vector<std::u16string_view>& parts, size_t from) {
  std::u16string rest;
  for (size_t i = from; i < parts.size(); ++i) {
    rest += u'\\';
    rest += parts[i];
  }
  return rest;
}

NTSTATUS ObjectManager::InsertNameLocked(ObjectHeader* header, std::u16string_view path) {
  std::u16string current(path);
  // A link on the way ("\DosDevices\X") names where the object goes, as a lookup follows it; a
  // loop of links ends the insertion.
  for (int reparse = 0; reparse < 32; ++reparse) {
    std::vector<std::u16string_view> parts;
    if (!SplitPath(current, &parts) || parts.empty()) return STATUS_OBJECT_NAME_INVALID;
    Directory* dir = &root;
    bool reparsed = false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      auto it = dir->entries.find(std::u16string(parts[i]));
      if (it != dir->entries.end() && it->second->type == &symbolicLinkType) {
        current = it->second->linkTarget + JoinRest(parts, i + 1);
        reparsed = true;
        break;
      }
      if (it == dir->entries.end() || it->second->ownDirectory == nullptr) return STATUS_OBJECT_PATH_NOT_FOUND;
      dir = it->second->ownDirectory;
    }
    if (reparsed) continue;
    std::u16string name(parts.back());
    if (dir->entries.count(name) != 0) return STATUS_OBJECT_NAME_COLLISION;
    header->directory = dir;
    header->name = name;
    dir->entries[name] = header;
    return STATUS_SUCCESS;
  }
  return STATUS_OBJECT_PATH_NOT_FOUND;
}

NTSTATUS ObjectManager::LookupLocked(std::u16string_view path, bool openLink, ObjectHeader** found, std::u16string* rest) {
  std::u16string current(path);
  // Links may lead to links; a loop of links ends the lookup.
  for (int reparse = 0; reparse < 32; ++reparse) {
    std::vector<std::u16string_view> parts;
    if (!SplitPath(current, &parts)) return STATUS_OBJECT_NAME_INVALID;
    if (parts.empty()) return STATUS_OBJECT_NAME_INVALID;
    Directory* dir = &root;
    bool reparsed = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      auto it = dir->entries.find(std::u16string(parts[i]));
      if (it == dir->entries.end())
        return i + 1 == parts.size() ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
      ObjectHeader* header = it->second;
      bool last = i + 1 == parts.size();
      if (header->type == &symbolicLinkType && !(last && openLink)) {
        current = header->linkTarget + JoinRest(parts, i + 1);
        reparsed = true;
        break;
      }
      if (header->ownDirectory != nullptr && !last) {
        dir = header->ownDirectory;
        continue;
      }
      *found = header;
      *rest = JoinRest(parts, i + 1);
      return STATUS_SUCCESS;
    }
    if (!reparsed) return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  return STATUS_OBJECT_PATH_NOT_FOUND;
}

// Takes a reference on a header found under the lock.
void ReferenceLocked(ObjectHeader* header) {
  ++header->pointerCount;
  if (header->foreignReference != nullptr) header->foreignReference(header->body);
}

// Gives back a reference; the caller runs Destroy when this returns true (the last one went).
bool DereferenceLocked(ObjectManager& m, ObjectHeader* header) {
  if (header->foreignDereference != nullptr) header->foreignDereference(header->body);
  if (--header->pointerCount > 0) return false;
  m.UnnameLocked(header);
  m.objects.erase(header->body);
  return true;
}

void Destroy(ObjectHeader* header) {
  // A type's delete work may send requests (a file's close); it runs at PASSIVE_LEVEL.
  if (header->type->onDelete != nullptr && header->foreignDereference == nullptr && KeGetCurrentIrql() > PASSIVE_LEVEL) {
    QueueSystemWork([header] { Destroy(header); });
    return;
  }
  bool ownsMemory = header->foreignDereference == nullptr;
  if (ownsMemory && header->type->onDelete != nullptr) header->type->onDelete(header->body);
  if (ownsMemory) std::free(header->body);
  delete header;
}

bool TypeMatches(ObjectHeader* header, POBJECT_TYPE wanted) { return wanted == nullptr || header->type == wanted; }

}  // namespace

const char* ObjectTypeName(POBJECT_TYPE type) { return type == nullptr ? "(any)" : type->name; }
POBJECT_TYPE MutantObjectType() { return &mutantType; }

POBJECT_TYPE SymbolicLinkObjectType() { return &symbolicLinkType; }
POBJECT_TYPE DirectoryObjectType() { return &directoryType; }
POBJECT_TYPE TokenObjectType() { return &tokenType; }
POBJECT_TYPE SectionObjectType() { return &sectionType; }

void SetObjectTypeProcedures(POBJECT_TYPE type, ObjectDeleteProcedure onDelete, ObjectCloseProcedure onLastHandle) {
  type->onDelete = onDelete;
  type->onLastHandle = onLastHandle;
}

PVOID CreateObject(POBJECT_TYPE type, size_t bodySize) {
  auto* header = new ObjectHeader();
  header->type = type;
  header->body = NewBody(bodySize);
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  m.objects[header->body] = header;
  return header->body;
}

void WrapForeignObject(PVOID body, POBJECT_TYPE type, void (*reference)(PVOID), void (*dereference)(PVOID)) {
  auto* header = new ObjectHeader();
  header->type = type;
  header->body = body;
  header->foreignReference = reference;
  header->foreignDereference = dereference;
  reference(body);
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  m.objects[body] = header;
}

NTSTATUS InsertObjectName(PVOID body, std::u16string_view path, bool permanent) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  ObjectHeader* header = m.FindLocked(body, "naming an object");
  if (header == nullptr) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = m.InsertNameLocked(header, path);
  if (NT_SUCCESS(status) && permanent) {
    header->permanent = true;
    ReferenceLocked(header);
  }
  return status;
}

void RemoveObjectName(PVOID body) {
  ObjectHeader* gone = nullptr;
  {
    ObjectManager& m = Manager();
    std::lock_guard<std::mutex> guard(m.lock);
    ObjectHeader* header = m.FindLocked(body, "removing an object's name");
    if (header == nullptr) return;
    m.UnnameLocked(header);
    if (header->permanent) {
      header->permanent = false;
      if (DereferenceLocked(m, header)) gone = header;
    }
  }
  if (gone != nullptr) Destroy(gone);
}

void MakeTemporary(PVOID body) {
  ObjectHeader* gone = nullptr;
  {
    ObjectManager& m = Manager();
    std::lock_guard<std::mutex> guard(m.lock);
    ObjectHeader* header = m.FindLocked(body, "making an object temporary");
    if (header == nullptr || !header->permanent) return;
    header->permanent = false;
    if (DereferenceLocked(m, header)) gone = header;
  }
  if (gone != nullptr) Destroy(gone);
}

NTSTATUS LookupObject(std::u16string_view path, bool openLink, PVOID* object, std::u16string* rest) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  ObjectHeader* header = nullptr;
  NTSTATUS status = m.LookupLocked(path, openLink, &header, rest);
  if (!NT_SUCCESS(status)) return status;
  ReferenceLocked(header);
  *object = header->body;
  return STATUS_SUCCESS;
}

std::u16string SymbolicLinkTarget(PVOID link) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  ObjectHeader* header = m.FindLocked(link, "reading a symbolic link");
  return header == nullptr ? std::u16string() : header->linkTarget;
}

NTSTATUS CreateSymbolicLink(std::u16string_view path, std::u16string_view target) {
  if (target.empty() || target[0] != u'\\') return STATUS_OBJECT_NAME_INVALID;
  auto* header = new ObjectHeader();
  header->type = &symbolicLinkType;
  header->body = NewBody(1);
  header->linkTarget = target;
  header->permanent = true;  // the creation reference is the namespace's
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  NTSTATUS status = m.InsertNameLocked(header, path);
  if (!NT_SUCCESS(status)) {
    std::free(header->body);
    delete header;
    return status;
  }
  m.objects[header->body] = header;
  return STATUS_SUCCESS;
}

POBJECT_TYPE TypeOfObject(PVOID body) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.objects.find(body);
  return it == m.objects.end() ? nullptr : it->second->type;
}

bool IsObject(PVOID body) { return TypeOfObject(body) != nullptr; }

LONG_PTR PointerCount(PVOID body) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.objects.find(body);
  return it == m.objects.end() ? 0 : it->second->pointerCount;
}

LONG HandleCount(PVOID body) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.objects.find(body);
  return it == m.objects.end() ? 0 : it->second->handleCount;
}

std::u16string NameOfObject(PVOID body) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.objects.find(body);
  return it == m.objects.end() ? std::u16string() : it->second->name;
}

namespace {

// The path of directory `target` below `dir` (whose path is `prefix`).
bool DirectoryPathLocked(const Directory* dir, const Directory* target, const std::u16string& prefix,
                         std::u16string* path) {
  if (dir == target) {
    *path = prefix;
    return true;
  }
  for (const auto& [name, header] : dir->entries)
    if (header->ownDirectory != nullptr && DirectoryPathLocked(header->ownDirectory, target, prefix + u"\\" + name, path))
      return true;
  return false;
}

}  // namespace

std::u16string FullNameOfObject(PVOID body) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.objects.find(body);
  if (it == m.objects.end() || it->second->directory == nullptr) return std::u16string();
  std::u16string directory;
  if (!DirectoryPathLocked(&m.root, it->second->directory, u"", &directory)) return std::u16string();
  return directory + u"\\" + it->second->name;
}

void IncrementHandleCount(PVOID body) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  ObjectHeader* header = m.FindLocked(body, "opening a handle");
  if (header != nullptr) ++header->handleCount;
}

void DecrementHandleCount(PVOID body) {
  ObjectCloseProcedure onLastHandle = nullptr;
  {
    ObjectManager& m = Manager();
    std::lock_guard<std::mutex> guard(m.lock);
    ObjectHeader* header = m.FindLocked(body, "closing a handle");
    if (header == nullptr) return;
    if (--header->handleCount == 0) onLastHandle = header->type->onLastHandle;
  }
  if (onLastHandle != nullptr) onLastHandle(body);
}

std::u16string_view ViewOf(const UNICODE_STRING* s) {
  if (s == nullptr || s->Buffer == nullptr) return {};
  return std::u16string_view(s->Buffer, s->Length / sizeof(WCHAR));
}

}  // namespace platform::kernel

using namespace platform::kernel;

namespace {
POBJECT_TYPE fileTypePointer = &platform::kernel::fileType;
POBJECT_TYPE deviceTypePointer = &platform::kernel::deviceType;
POBJECT_TYPE driverTypePointer = &platform::kernel::driverType;
POBJECT_TYPE eventTypePointer = &platform::kernel::eventType;
POBJECT_TYPE threadTypePointer = &platform::kernel::threadType;
POBJECT_TYPE processTypePointer = &platform::kernel::processType;
POBJECT_TYPE semaphoreTypePointer = &platform::kernel::semaphoreType;
POBJECT_TYPE keyTypePointer = &platform::kernel::keyType;

NTSTATUS CheckType(PVOID body, POBJECT_TYPE wanted) {
  POBJECT_TYPE type = TypeOfObject(body);
  return type == wanted || wanted == nullptr ? STATUS_SUCCESS : STATUS_OBJECT_TYPE_MISMATCH;
}
}  // namespace

extern "C" {

POBJECT_TYPE* IoFileObjectType = &fileTypePointer;
POBJECT_TYPE* IoDeviceObjectType = &deviceTypePointer;
POBJECT_TYPE* IoDriverObjectType = &driverTypePointer;
POBJECT_TYPE* ExEventObjectType = &eventTypePointer;
POBJECT_TYPE* PsThreadType = &threadTypePointer;
POBJECT_TYPE* PsProcessType = &processTypePointer;
POBJECT_TYPE* ExSemaphoreObjectType = &semaphoreTypePointer;
POBJECT_TYPE* CmKeyObjectType = &keyTypePointer;

NTSTATUS NTAPI ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                          KPROCESSOR_MODE AccessMode) {
  UNREFERENCED_PARAMETER(DesiredAccess);
  UNREFERENCED_PARAMETER(AccessMode);
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  ObjectHeader* header = m.FindLocked(Object, "ObReferenceObjectByPointer");
  if (header == nullptr) return STATUS_INVALID_PARAMETER;
  if (!TypeMatches(header, ObjectType)) return STATUS_OBJECT_TYPE_MISMATCH;
  ReferenceLocked(header);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ObReferenceObjectByName(PUNICODE_STRING ObjectName, ULONG Attributes, PACCESS_STATE AccessState,
                                       ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                       PVOID ParseContext, PVOID* Object) {
  UNREFERENCED_PARAMETER(AccessState);
  UNREFERENCED_PARAMETER(DesiredAccess);
  UNREFERENCED_PARAMETER(AccessMode);
  UNREFERENCED_PARAMETER(ParseContext);
  if (ObjectName == nullptr || Object == nullptr) return STATUS_INVALID_PARAMETER;
  PVOID body = nullptr;
  std::u16string rest;
  NTSTATUS status = LookupObject(ViewOf(ObjectName), (Attributes & OBJ_OPENLINK) != 0, &body, &rest);
  if (!NT_SUCCESS(status)) return status;
  if (!rest.empty()) status = STATUS_OBJECT_PATH_NOT_FOUND;
  if (NT_SUCCESS(status)) status = CheckType(body, ObjectType);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(body);
    return status;
  }
  *Object = body;
  return STATUS_SUCCESS;
}

LONG_PTR FASTCALL ObfReferenceObject(PVOID Object) {
  ObjectManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.lock);
  ObjectHeader* header = m.FindLocked(Object, "ObReferenceObject");
  if (header == nullptr) return 0;
  ReferenceLocked(header);
  return header->pointerCount;
}

LONG_PTR FASTCALL ObfDereferenceObject(PVOID Object) {
  ObjectHeader* gone = nullptr;
  LONG_PTR left = 0;
  {
    ObjectManager& m = Manager();
    std::lock_guard<std::mutex> guard(m.lock);
    ObjectHeader* header = m.FindLocked(Object, "ObDereferenceObject");
    if (header == nullptr) return 0;
    if (DereferenceLocked(m, header))
      gone = header;
    else
      left = header->pointerCount;
  }
  if (gone != nullptr) Destroy(gone);
  return left;
}

}  // extern "C"
