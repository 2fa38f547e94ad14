// The shell's attributes of file-system items (SFGAO_ flags), as IShellFolder::GetAttributesOf,
// SHGetFileInfoW and SHParseDisplayName report them, made from the file's attributes.
#pragma once

#include "../../base/windows_types.h"

#define SFGAO_CANCOPY 0x00000001u
#define SFGAO_CANMOVE 0x00000002u
#define SFGAO_CANLINK 0x00000004u
#define SFGAO_STORAGE 0x00000008u
#define SFGAO_CANRENAME 0x00000010u
#define SFGAO_CANDELETE 0x00000020u
#define SFGAO_HASPROPSHEET 0x00000040u
#define SFGAO_DROPTARGET 0x00000100u
#define SFGAO_CAPABILITYMASK 0x00000177u
#define SFGAO_LINK 0x00010000u
#define SFGAO_READONLY 0x00040000u
#define SFGAO_HIDDEN 0x00080000u
#define SFGAO_STREAM 0x00400000u
#define SFGAO_STORAGEANCESTOR 0x00800000u
#define SFGAO_FILESYSANCESTOR 0x10000000u
#define SFGAO_FOLDER 0x20000000u
#define SFGAO_FILESYSTEM 0x40000000u
#define SFGAO_HASSUBFOLDER 0x80000000u

namespace platform::win32::shell32 {

// A file is copied, moved, linked, renamed, deleted and read as a stream; a folder is also a drop
// target and a storage with folders in it (as the shell reports before it has looked). Read-only
// and hidden follow FILE_ATTRIBUTE_READONLY and FILE_ATTRIBUTE_HIDDEN.
ULONG ItemAttributes(DWORD fileAttributes);

}  // namespace platform::win32::shell32
