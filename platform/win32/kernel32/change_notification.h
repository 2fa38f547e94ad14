// Folder change notifications: FindFirstChangeNotificationW, FindNextChangeNotification,
// FindCloseChangeNotification, over inotify.
//
// A notification object is signalled when a change its filter names happens in the watched folder
// and stays signalled until FindNextChangeNotification; a change that came after the signal but
// before FindNextChangeNotification signals it again at once, so no change is lost between two
// waits. When the watched folder itself is deleted or moved the object is signalled and
// FindNextChangeNotification fails with ERROR_ACCESS_DENIED, as on Windows. Watching a subtree is
// not offered (ERROR_NOT_SUPPORTED): the system watches single folders. When the kernel had to
// drop events, every object is signalled: a change may be among them.
//
// Every object of the process is served by the one inotify instance and thread of
// InotifyWatcher, so watching many folders (several objects on one folder too, each with its own
// filter) takes inotify watches, not instances. Once the user's inotify watches are used up,
// FindFirstChangeNotificationW fails with ERROR_NO_SYSTEM_RESOURCES.
//
// Waiting: WaitForSingleObject reaches the object through ChangeNotification::Wait; a wait on
// several objects registers a signal listener, which runs on the watcher thread whenever the object
// becomes signalled, with no lock held (it may call back into the object or close it). Every
// object waits while a listener runs, so a listener should only note the signal.
#pragma once

#include "../../base/windows_types.h"

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020u
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040u
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100u

extern "C" {
HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter);
BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle);
BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle);
}
