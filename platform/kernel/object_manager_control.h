// The platform's own controls beside the Windows interface of object_manager.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <string_view>

#include "object_manager.h"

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
// The type of access tokens (access_token_control.h).
POBJECT_TYPE TokenObjectType();
// The type of the sections user mode shares memory through (section_syscalls.h).
POBJECT_TYPE SectionObjectType();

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
