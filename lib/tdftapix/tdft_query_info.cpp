#include "tdft_query_info.h"

#include <string>

#include <windows.h>

#include "tdft_rp_code.h"

namespace {

constexpr DWORD kTextChars = TDFT_PATH_CHARS;

BYTE LastErrorRpCode() { return TdftRpCodeFromWin32Error(GetLastError()); }

BYTE Expanded(const WCHAR* variable, WCHAR* text) {
  const DWORD needed = ExpandEnvironmentStringsW(variable, text, kTextChars);
  if (needed == 0) return LastErrorRpCode();
  if (needed > kTextChars) {
    text[0] = 0;
    return TDFT_RPCODE_FAIL;
  }
  return TDFT_RPCODE_SUCCESS;
}

BYTE ShellFolder(int csidl, WCHAR* text) {
  return SHGetSpecialFolderPathW(nullptr, text, csidl, FALSE) ? TDFT_RPCODE_SUCCESS : LastErrorRpCode();
}

BYTE SpeedOf(ULONG selector, IUnknown* link, WCHAR (&text)[TDFT_PATH_CHARS]) {
  ITdftLinkInfo* info = nullptr;
  if (link == nullptr || FAILED(link->QueryInterface(IID_ITdftLinkInfo, reinterpret_cast<void**>(&info))) ||
      info == nullptr)
    return TDFT_RPCODE_NOT_IMPLEMENTED;
  ULONG transport = TDFT_TRANSPORT_DEVICE;
  ULONG mbps = 480;
  if (selector == TDFT_INFO_PEER_SPEED)
    info->GetPeerSpeed(&transport, &mbps);
  else
    info->GetLocalSpeed(&transport, &mbps);
  info->Release();
  TdftSpeedText(transport, mbps, text);
  return TDFT_RPCODE_SUCCESS;
}

void Write(std::u16string_view value, WCHAR (&text)[TDFT_PATH_CHARS]) {
  const size_t chars = value.size() < kTextChars ? value.size() : kTextChars - 1;
  value.copy(text, chars);
  text[chars] = 0;
}

std::u16string Decimal(ULONG value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void TdftSpeedText(ULONG transport, ULONG mbps, WCHAR (&text)[TDFT_PATH_CHARS]) {
  if (transport == TDFT_TRANSPORT_DEVICE) {
    // The device transport reports 12, 480 and 5000; a faster link is still the newest generation.
    Write(mbps <= 12 ? u"1.1" : mbps <= 480 ? u"2.0" : u"3.0", text);
  } else if (transport == TDFT_TRANSPORT_TCP) {
    Write(Decimal(mbps), text);
  } else {
    Write(u"UNK " + Decimal(mbps), text);
  }
}

BYTE TdftQueryInfoText(ULONG selector, IUnknown* link, WCHAR (&text)[TDFT_PATH_CHARS]) {
  text[0] = 0;
  DWORD size = kTextChars;
  BYTE result = TDFT_RPCODE_NOT_IMPLEMENTED;
  switch (selector) {
    case TDFT_INFO_COMPUTER_NAME: result = GetComputerNameW(text, &size) ? TDFT_RPCODE_SUCCESS : LastErrorRpCode(); break;
    case TDFT_INFO_SYSTEM_DRIVE: result = Expanded(u"%SYSTEMDRIVE%", text); break;
    case TDFT_INFO_WINDOWS_DIR: {
      const UINT chars = GetWindowsDirectoryW(text, kTextChars);
      result = chars == 0 ? LastErrorRpCode() : chars >= kTextChars ? TDFT_RPCODE_FAIL : TDFT_RPCODE_SUCCESS;
      break;
    }
    case TDFT_INFO_USER_NAME: result = GetUserNameW(text, &size) ? TDFT_RPCODE_SUCCESS : LastErrorRpCode(); break;
    case TDFT_INFO_USER_PROFILE: result = Expanded(u"%USERPROFILE%", text); break;
    case TDFT_INFO_PERSONAL: result = ShellFolder(CSIDL_PERSONAL, text); break;
    case TDFT_INFO_DESKTOP: result = ShellFolder(CSIDL_DESKTOPDIRECTORY, text); break;
    case TDFT_INFO_FAVORITES: result = ShellFolder(CSIDL_FAVORITES, text); break;
    case TDFT_INFO_PEER_SPEED:
    case TDFT_INFO_LOCAL_SPEED: result = SpeedOf(selector, link, text); break;
    default: break;
  }
  text[kTextChars - 1] = 0;
  if (result != TDFT_RPCODE_SUCCESS) text[0] = 0;
  return result;
}
