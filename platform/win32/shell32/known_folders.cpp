#include "known_folders.h"

#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/system_information.h"
#include "../ole32/task_memory.h"

namespace {

struct KnownFolder {
  const GUID* id;
  int csidl;
};

const KnownFolder kKnownFolders[] = {
    {&FOLDERID_RoamingAppData, CSIDL_APPDATA},   {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
    {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA}, {&FOLDERID_Documents, CSIDL_PERSONAL},
    {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY}, {&FOLDERID_Favorites, CSIDL_FAVORITES},
    {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES}, {&FOLDERID_System, CSIDL_SYSTEM},
    {&FOLDERID_Windows, CSIDL_WINDOWS},
};

const KnownFolder* FindKnownFolder(REFKNOWNFOLDERID id) {
  for (const KnownFolder& folder : kKnownFolders)
    if (*folder.id == id) return &folder;
  return nullptr;
}

}  // namespace

extern "C" {

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath) {
  if (ppszPath == nullptr) return E_INVALIDARG;
  *ppszPath = nullptr;
  const KnownFolder* folder = FindKnownFolder(rfid);
  if (folder == nullptr) return E_INVALIDARG;
  WCHAR path[MAX_PATH] = {};
  const int create = (dwFlags & KF_FLAG_CREATE) != 0 ? CSIDL_FLAG_CREATE : 0;
  HRESULT result = SHGetFolderPathW(nullptr, folder->csidl | create, hToken, SHGFP_TYPE_CURRENT, path);
  if (result == E_FAIL) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (FAILED(result)) return result;
  const size_t bytes = (platform::TextLength(path, MAX_PATH) + 1) * sizeof(WCHAR);
  *ppszPath = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
  if (*ppszPath == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*ppszPath, path, bytes);
  return S_OK;
}

}  // extern "C"
