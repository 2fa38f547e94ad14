// SHChangeNotify: a program tells the shell that files, folders or file types changed. Nothing
// here watches the shell's views, so each call is recorded (in the calling process) for tests to
// assert, with its items turned into paths.
#pragma once

#include <string>
#include <vector>

#include "../../base/windows_types.h"

#define SHCNE_RENAMEITEM 0x00000001L
#define SHCNE_CREATE 0x00000002L
#define SHCNE_DELETE 0x00000004L
#define SHCNE_MKDIR 0x00000008L
#define SHCNE_RMDIR 0x00000010L
#define SHCNE_ATTRIBUTES 0x00000800L
#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNE_UPDATEITEM 0x00002000L
#define SHCNE_RENAMEFOLDER 0x00020000L
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNE_ALLEVENTS 0x7FFFFFFFL

#define SHCNF_IDLIST 0x0000u
#define SHCNF_PATHA 0x0001u
#define SHCNF_PATHW 0x0005u
#define SHCNF_DWORD 0x0003u
#define SHCNF_TYPE 0x00FFu
#define SHCNF_FLUSH 0x1000u
#define SHCNF_FLUSHNOWAIT 0x3000u

namespace platform::win32::shell32 {

struct ChangeNotification {
  LONG event;
  UINT flags;
  // The items as paths (SHCNF_PATHW, SHCNF_PATHA, SHCNF_IDLIST), empty when absent or of another
  // kind; a list without a file-system path gives "".
  std::u16string item1;
  std::u16string item2;
};

std::vector<ChangeNotification> ChangeNotifications();
void ClearChangeNotifications();

}  // namespace platform::win32::shell32

extern "C" {
void WINAPI SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);
}
