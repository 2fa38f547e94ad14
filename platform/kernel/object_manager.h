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

#include "kernel_types.h"
#include "rtl_string.h"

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

#ifdef _WIN64
static_assert(sizeof(OBJECT_ATTRIBUTES) == 0x30 && offsetof(OBJECT_ATTRIBUTES, ObjectName) == 0x10 &&
              offsetof(OBJECT_ATTRIBUTES, Attributes) == 0x18);
#endif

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

NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                         KPROCESSOR_MODE AccessMode, PVOID* Object,
                                         POBJECT_HANDLE_INFORMATION HandleInformation);
NTSTATUS NTAPI ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                          KPROCESSOR_MODE AccessMode);
NTSTATUS NTAPI ObReferenceObjectByName(PUNICODE_STRING ObjectName, ULONG Attributes, PACCESS_STATE AccessState,
                                       ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                       PVOID ParseContext, PVOID* Object);
LONG_PTR FASTCALL ObfReferenceObject(PVOID Object);
LONG_PTR FASTCALL ObfDereferenceObject(PVOID Object);
}

#define ObReferenceObject(Object) ObfReferenceObject(Object)
#define ObDereferenceObject(Object) ObfDereferenceObject(Object)
