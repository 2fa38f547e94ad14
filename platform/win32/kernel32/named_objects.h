// The names of the kernel objects kernel32 creates and opens for programs (events, mutexes,
// semaphores, file mappings): "Global\X", "Local\X" and "X" all name \BaseNamedObjects\X, one
// namespace for every type, so a name held by an object of another type is refused.
#pragma once

#include <string>

#include "../../base/windows_types.h"
#include "../../kernel/object_manager.h"

namespace platform::win32 {

// Object attributes for an optional user name (OBJ_OPENIF: a create opens an existing object of
// the same type). The structure points into itself: it is neither copied nor moved.
struct NamedAttributes {
  std::u16string name;
  UNICODE_STRING unicode{};
  OBJECT_ATTRIBUTES attributes{};

  NamedAttributes() = default;
  NamedAttributes(const NamedAttributes&) = delete;
  NamedAttributes& operator=(const NamedAttributes&) = delete;

  // Null when no name was set.
  POBJECT_ATTRIBUTES Get() { return name.empty() ? nullptr : &attributes; }
  // False, with the last error ERROR_BAD_PATHNAME, for a name Windows refuses (empty, too long,
  // or with a backslash past its prefix). A null name sets nothing and succeeds.
  bool Set(LPCWSTR userName);
};

// The user handle for a kernel object a create call made or opened (the handle's closing moves
// to the user handle); ERROR_ALREADY_EXISTS when it existed, ERROR_INVALID_HANDLE when the name
// is another type's object.
HANDLE HandleForCreated(NTSTATUS status, HANDLE kernelHandle, const char* typeName);

// Opens the object of that user name with `open` (NtOpenEvent and its kind): ERROR_FILE_NOT_FOUND
// when there is none, ERROR_INVALID_HANDLE when the name is another type's object.
using OpenCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
HANDLE OpenNamed(OpenCall open, DWORD access, LPCWSTR name, const char* typeName);

}  // namespace platform::win32
