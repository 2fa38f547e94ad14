// The file types a new computer's registry starts with, as Windows setup leaves them under
// HKEY_CLASSES_ROOT (\Registry\Machine\Software\Classes): each extension's key names its type,
// whose key holds the type name, the icon (DefaultIcon, one of the shell's own) and, for those that
// have one, the command that opens it. Folders are the type "Directory".
#pragma once

namespace platform::machine {

// Writes the table into the hive in memory, over what is there. Throws ImageError (installation_image.h)
// when the hive refuses a key.
void WriteDefaultFileTypes();

}  // namespace platform::machine
