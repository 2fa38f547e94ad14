#include "item_attributes.h"

#include "../kernel32/file_attributes.h"

namespace platform::win32::shell32 {

ULONG ItemAttributes(DWORD fileAttributes) {
  ULONG attributes = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE |
                     SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM;
  if ((fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    attributes |= SFGAO_DROPTARGET | SFGAO_STORAGE | SFGAO_STORAGEANCESTOR | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR |
                  SFGAO_HASSUBFOLDER;
  } else {
    attributes |= SFGAO_STREAM;
  }
  if ((fileAttributes & FILE_ATTRIBUTE_READONLY) != 0) attributes |= SFGAO_READONLY;
  if ((fileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) attributes |= SFGAO_HIDDEN;
  return attributes;
}

}  // namespace platform::win32::shell32
