// Volumes of the drive map: one volume per mapped drive letter, named
// "\\?\Volume{7464766C-0000-0000-0000-0000000000LL}\" where LL is the letter's code in hex, mounted
// only at its drive root. Fixed drives report NTFS, removable ones FAT32; the serial number is
// derived from the drive's folder; free space is the host file system's.
#pragma once

#include "../../base/windows_types.h"
#include "drive_map.h"

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001u
#define FILE_CASE_PRESERVED_NAMES 0x00000002u
#define FILE_UNICODE_ON_DISK 0x00000004u
#define FILE_PERSISTENT_ACLS 0x00000008u
#define FILE_SUPPORTS_REPARSE_POINTS 0x00000080u

using platform::win32::DRIVE_CDROM;
using platform::win32::DRIVE_FIXED;
using platform::win32::DRIVE_NO_ROOT_DIR;
using platform::win32::DRIVE_RAMDISK;
using platform::win32::DRIVE_REMOTE;
using platform::win32::DRIVE_REMOVABLE;
using platform::win32::DRIVE_UNKNOWN;

extern "C" {
HANDLE WINAPI FindFirstVolumeW(LPWSTR lpszVolumeName, DWORD cchBufferLength);
BOOL WINAPI FindNextVolumeW(HANDLE hFindVolume, LPWSTR lpszVolumeName, DWORD cchBufferLength);
BOOL WINAPI FindVolumeClose(HANDLE hFindVolume);
BOOL WINAPI GetVolumePathNamesForVolumeNameW(LPCWSTR lpszVolumeName, LPWSTR lpszVolumePathNames, DWORD cchBufferLength,
                                      PDWORD lpcchReturnLength);
BOOL WINAPI GetVolumeNameForVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPWSTR lpszVolumeName, DWORD cchBufferLength);
DWORD WINAPI GetLogicalDrives();
DWORD WINAPI GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer);
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName);
BOOL WINAPI GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);
BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
}
