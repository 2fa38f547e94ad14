// The object manager: reference-counted kernel objects of a few types, and the namespace that names
// them. The namespace has the directories \Device, \Driver, \?? (also reached as \DosDevices, a
// symbolic link) and \BaseNamedObjects; symbolic links are followed while a path is looked up, and
// what is left of a path after it reaches an object that is no directory is handed back to the
// caller (the I/O manager makes it the file name of an open).
//
// Every object has a pointer count and a handle count. An object goes when its pointer count falls
// to zero: its name leaves the namespace and its type's delete work runs. Names are compared
// without regard to case. Referencing or dereferencing a pointer that is no object is a verifier
// failure, as is dereferencing an object whose count is already zero.
//
// Thread objects are kept by the thread code itself; the object manager wraps such a "foreign"
// object and forwards every reference it takes to the object's own count.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/kernel_types.h"
#include "platform/kernel/rtl_string.h"

typedef struct _OBJECT_TYPE OBJECT_TYPE, *POBJECT_TYPE;
typedef PVOID PACCESS_STATE;
typedef PVOID PSECURITY_DESCRIPTOR;

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;
typedef const OBJECT_ATTRIBUTES* PCOBJECT_ATTRIBUTES;

static_assert(sizeof(OBJECT_ATTRIBUTES) == 0x30 && offsetof(OBJECT_ATTRIBUTES, ObjectName) == 0x10 &&
              offsetof(OBJECT_ATTRIBUTES, Attributes) == 0x18);

#define OBJ_INHERIT 0x00000002
#define OBJ_PERMANENT 0x00000010
#define OBJ_EXCLUSIVE 0x00000020
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_OPENIF 0x00000080
#define OBJ_OPENLINK 0x00000100
#define OBJ_KERNEL_HANDLE 0x00000200

#define InitializeObjectAttributes(p, n, a, r, s) \
  do {                                            \
    (p)->Length = sizeof(OBJECT_ATTRIBUTES);      \
    (p)->RootDirectory = (r);                     \
    (p)->Attributes = (a);                        \
    (p)->ObjectName = (n);                        \
    (p)->SecurityDescriptor = (s);                \
    (p)->SecurityQualityOfService = nullptr;      \
  } while (0)

typedef struct _OBJECT_HANDLE_INFORMATION {
  ULONG HandleAttributes;
  ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

extern "C" {
// The types drivers name when they reference an object (pass *IoFileObjectType and so on).
extern POBJECT_TYPE* IoFileObjectType;
extern POBJECT_TYPE* IoDeviceObjectType;
extern POBJECT_TYPE* IoDriverObjectType;
extern POBJECT_TYPE* ExEventObjectType;
extern POBJECT_TYPE* PsThreadType;
extern POBJECT_TYPE* ExSemaphoreObjectType;
extern POBJECT_TYPE* CmKeyObjectType;  // registry keys (registry_key.h)

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object,
                                   POBJECT_HANDLE_INFORMATION HandleInformation);
NTSTATUS ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                    KPROCESSOR_MODE AccessMode);
NTSTATUS ObReferenceObjectByName(PUNICODE_STRING ObjectName, ULONG Attributes, PACCESS_STATE AccessState,
                                 ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                 PVOID ParseContext, PVOID* Object);
LONG_PTR ObfReferenceObject(PVOID Object);
LONG_PTR ObfDereferenceObject(PVOID Object);
}

#define ObReferenceObject(Object) ObfReferenceObject(Object)
#define ObDereferenceObject(Object) ObfDereferenceObject(Object)

namespace platform::kernel {

// Work a type does when its object goes (the pointer count fell to zero), and when the last
// handle of an object closes.
using ObjectDeleteProcedure = void (*)(PVOID body);
using ObjectCloseProcedure = void (*)(PVOID body);

// Object types by name for messages ("File", "Device", "Event").
const char* ObjectTypeName(POBJECT_TYPE type);
// The type of the symbolic link objects the namespace follows.
POBJECT_TYPE SymbolicLinkObjectType();
// The type of the mutexes user mode creates (Windows exports no pointer for it).
POBJECT_TYPE MutantObjectType();
POBJECT_TYPE DirectoryObjectType();

// Sets the work `type` does on its objects. The I/O manager sets it for files, devices, drivers.
void SetObjectTypeProcedures(POBJECT_TYPE type, ObjectDeleteProcedure onDelete, ObjectCloseProcedure onLastHandle);

// Creates an object with a zeroed body of `bodySize` bytes and a pointer count of one.
PVOID CreateObject(POBJECT_TYPE type, size_t bodySize);

// Wraps an object whose memory and count its own code keeps (thread objects): `reference` and
// `dereference` are called for every reference the object manager takes and gives back. The
// wrapper starts with one reference (taken through `reference`).
void WrapForeignObject(PVOID body, POBJECT_TYPE type, void (*reference)(PVOID), void (*dereference)(PVOID));

// Gives `body` the full name `path` (for example u"\\Device\\TdBus0"). With `permanent` the
// namespace holds a reference of its own until MakeTemporary. STATUS_OBJECT_NAME_COLLISION when
// the name is taken, STATUS_OBJECT_PATH_NOT_FOUND when its directory does not exist,
// STATUS_OBJECT_NAME_INVALID for a path that does not start at the root or has an empty part.
NTSTATUS InsertObjectName(PVOID body, std::u16string_view path, bool permanent);
// Takes the name away now (the object may live on, unnamed); drops the permanent reference.
void RemoveObjectName(PVOID body);
// Drops the namespace's reference of a permanent object; its name goes with its last reference.
void MakeTemporary(PVOID body);

// Looks `path` up, following symbolic links (a link as the last part is returned itself when
// `openLink`). Success gives a referenced object and the rest of the path after it: empty, or a
// backslash and the remaining parts, when the path went on past an object that is no directory.
NTSTATUS LookupObject(std::u16string_view path, bool openLink, PVOID* object, std::u16string* rest);

// A symbolic link object's target.
std::u16string SymbolicLinkTarget(PVOID link);
// Creates a permanent symbolic link `path` -> `target`.
NTSTATUS CreateSymbolicLink(std::u16string_view path, std::u16string_view target);

POBJECT_TYPE TypeOfObject(PVOID body);
bool IsObject(PVOID body);
LONG_PTR PointerCount(PVOID body);
LONG HandleCount(PVOID body);
// The last part of the object's name ("TdBus0"), and its full name ("\Device\TdBus0"); empty
// for an object without a name.
std::u16string NameOfObject(PVOID body);
std::u16string FullNameOfObject(PVOID body);

// Handle counts, kept by the handle tables. Closing the last handle runs the type's close work.
void IncrementHandleCount(PVOID body);
void DecrementHandleCount(PVOID body);

// The string of a counted UNICODE_STRING.
std::u16string_view ViewOf(const UNICODE_STRING* s);

}  // namespace platform::kernel
