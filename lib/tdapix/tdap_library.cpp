#include "tdap_library.h"

#include <cstring>
#include <mutex>

#include <strsafe.h>

#include "kq_settings_path.h"
#include "kq_thread.h"
#include "tdap_os_class.h"
#include "tdap_display_topology.h"
#include "tdap_gdi_display_topology.h"
#include "tdap_power_policy.h"
#include "tdap_viewer_window.h"

namespace tdap {
namespace {

constexpr DWORD kPathChars = 260;
constexpr BYTE kDefaultDisableTransferMask = 0xF0;

struct LibraryState {
  std::mutex lock;
  WCHAR settingsPath[kPathChars] = {};
  HMODULE kernel32 = nullptr;
  HMODULE user32 = nullptr;
  FARPROC cancelIoEx = nullptr;
  TdstHostInfo host{};
  JpegSettings jpeg;
};

LibraryState& TheLibraryState() {
  static LibraryState state;
  return state;
}


void WriteLocalTime(const WCHAR* key, const WCHAR* settings) {
  if (settings[0] == 0) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  WCHAR text[32] = {};
  StringCchPrintfW(text, 32, u"%04d/%02d/%02d %02d:%02d:%02d.%03d", now.wYear, now.wMonth, now.wDay, now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds);
  WritePrivateProfileStringW(u"main", key, text, settings);
}

void ReadJpegSettings(const WCHAR* settings, JpegSettings& jpeg, TdstHostInfo& host) {
  UINT support = 1;
  if (settings[0] != 0) {
    jpeg.samplingFormat = static_cast<BYTE>(GetPrivateProfileIntW(u"jpeg", u"SamplingFormat", jpeg.samplingFormat, settings));
    jpeg.quality = static_cast<BYTE>(GetPrivateProfileIntW(u"jpeg", u"Quality", jpeg.quality, settings));
    jpeg.throughput = static_cast<USHORT>(GetPrivateProfileIntW(u"jpeg", u"Throughput", jpeg.throughput, settings));
    support = GetPrivateProfileIntW(u"jpeg", u"Support", 1, settings);
  }
  host.jpegSupport = static_cast<BYTE>(support & 1);
}

void FillHostInfo(LibraryState& s) {
  TdstHostInfo& host = s.host;
  std::memset(&host, 0, sizeof(host));
  host.version = 1;
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64)) host.wow64 = wow64 ? 1 : 0;
  host.osClass = GetOsClass();
  host.instanceId = (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32) | timeGetTime();
  host.flags = kTdstHostFlagInstance | kTdstHostFlagDrivesLinkMode;
  host.disableTransferMask = kDefaultDisableTransferMask;
  if (s.settingsPath[0] != 0) {
    BYTE mask = 0;
    if (GetPrivateProfileStructW(u"device", u"DisableTransferMask", &mask, sizeof(mask), s.settingsPath)) {
      host.disableTransferMask = mask;
    }
  }
  ReadJpegSettings(s.settingsPath, s.jpeg, host);
  DWORD nameChars = kTdstNameChars - 1;
  if (!GetComputerNameW(host.computerName, &nameChars)) host.computerName[0] = 0;
  host.computerName[kTdstNameChars - 1] = 0;
}

}  // namespace

void AttachLibrary(HINSTANCE module) {
  LibraryState& s = TheLibraryState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.kernel32 = LoadLibraryW(u"kernel32.dll");
  s.user32 = LoadLibraryW(u"user32.dll");
  s.cancelIoEx = s.kernel32 != nullptr ? GetProcAddress(s.kernel32, "CancelIoEx") : nullptr;
  KqComposeSettingsPath(module, u"tdapi.ini", s.settingsPath, kPathChars);
  if (s.settingsPath[0] != 0) {
    WritePrivateProfileStringW(u"main", u"Build", u"" __DATE__ " " __TIME__, s.settingsPath);
  }
  WriteLocalTime(u"Load", s.settingsPath);
  FillHostInfo(s);
  PowerModuleStart(GetOsClass());
  TopologyModuleStart();
  // Without its window class no viewer can be made: link mode 2 then announces nothing.
  RegisterViewerClass(module, s.settingsPath);
}

void DetachLibrary() {
  // Threads whose object was destroyed on them may still be on their way out through this code.
  KqWaitForLibraryThreads();
  LibraryState& s = TheLibraryState();
  std::lock_guard<std::mutex> hold(s.lock);
  WriteLocalTime(u"Unload", s.settingsPath);
  UnregisterViewerClass();
  PowerModuleStop();
  TopologyModuleStop();
  ForgetTopologySettings();
  s.cancelIoEx = nullptr;
  for (HMODULE* handle : {&s.user32, &s.kernel32}) {
    if (*handle != nullptr) FreeLibrary(*handle);
    *handle = nullptr;
  }
  s.settingsPath[0] = 0;
}

const WCHAR* SettingsPath() { return TheLibraryState().settingsPath; }

FARPROC CancelIoExEntry() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  return TheLibraryState().cancelIoEx;
}

TdstHostInfo LocalHostInfo() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  return TheLibraryState().host;
}

JpegSettings Jpeg() {
  std::lock_guard<std::mutex> hold(TheLibraryState().lock);
  return TheLibraryState().jpeg;
}

}  // namespace tdap

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tdap::AttachLibrary(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    tdap::DetachLibrary();
  }
  return TRUE;
}
