#include "current_directory.h"

#include <mutex>

#include "../../base/winerror.h"
#include "file_attributes.h"
#include "last_error.h"
#include "win32_path.h"

namespace platform::win32 {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::u16string& Folder() {
  static std::u16string folder = u"C:\\Windows\\System32";
  return folder;
}

}  // namespace

std::u16string CurrentDirectory() {
  std::lock_guard<std::mutex> guard(Lock());
  return Folder();
}

void AdoptCurrentDirectory(const std::u16string& folder) {
  WindowsPath path;
  if (folder.empty() || ParseWindowsPath(folder, path) != ERROR_SUCCESS) return;
  std::lock_guard<std::mutex> guard(Lock());
  Folder() = path.Text();
}

}  // namespace platform::win32

extern "C" {

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const std::u16string folder = platform::win32::CurrentDirectory();
  if (lpBuffer == nullptr || nBufferLength <= folder.size()) return static_cast<DWORD>(folder.size() + 1);
  folder.copy(lpBuffer, folder.size());
  lpBuffer[folder.size()] = u'\0';
  return static_cast<DWORD>(folder.size());
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  platform::win32::WindowsPath path;
  DWORD error = platform::win32::ParseWindowsPath(lpPathName, path);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  const std::u16string folder = path.Text();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;  // its error is set
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(platform::win32::Lock());
  platform::win32::Folder() = folder;
  return TRUE;
}

}  // extern "C"
