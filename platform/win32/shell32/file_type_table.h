// The computer's table of file types, as the shell reads it from HKEY_CLASSES_ROOT: an extension's
// key ("\.txt") names its type (its default value, the ProgID "txtfile"), whose key gives the type
// name (its default value, "Text Document") and its icon ("DefaultIcon", "path,index"). Folders
// are the type "Directory".
//
// What the shell shows when the table is silent: "EXT File" (the extension upper-cased, without
// its dot) for an extension nobody registered or whose type has no name, "File" for a name
// without an extension, "File folder" for a folder. Icons come from the shell's own set
// (builtin_icons.h): a DefaultIcon that names shell32.dll gives that icon; one naming any other
// file (or "%1", the file itself) gives the icon of its kind, as a program's icon comes from its
// own file; no DefaultIcon gives the unknown file's icon for an unregistered type and the generic
// document's for a registered one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "builtin_icons.h"

namespace platform::win32::shell32 {

struct FileTypeInfo {
  std::u16string typeName;
  int icon = 0;  // index in the shell's own set
};

// The text after the last dot of the last path element, dot included; empty when there is none.
std::u16string ExtensionOf(std::u16string_view path);

// The default value (`value` null) or a named string value of a key below HKEY_CLASSES_ROOT, its
// terminator dropped; nothing when the key or value is missing or not a string.
std::optional<std::u16string> ClassesRootText(const std::u16string& key, const char16_t* value = nullptr);

// The type of a file named `fileName` (a path or a bare name; only its extension counts).
FileTypeInfo FileTypeOf(std::u16string_view fileName);
FileTypeInfo FolderType();

}  // namespace platform::win32::shell32
