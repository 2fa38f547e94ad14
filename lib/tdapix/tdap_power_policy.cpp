#include "tdap_power_policy.h"

#include <cstring>
#include <mutex>
#include <new>

#include <objbase.h>
#include <powrprof.h>

#include "kq_unknown.h"
#include "tdap_library.h"

namespace {

constexpr BYTE kVistaClass = 8;
constexpr UINT kSettingChange = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;
constexpr DWORD kSchemeTextChars = 64;
const WCHAR kSchemeName[] = u"Tandor Power Policy";
const WCHAR kSchemeDescription[] = u"Power Policy for Tandor";

// The five idle time-outs the link scheme sets to never.
struct IdleTimeout {
  const GUID* subgroup;
  const GUID* setting;
};
const IdleTimeout kIdleTimeouts[] = {
    {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT},
    {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT},
    {&GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT},
    {&GUID_SLEEP_SUBGROUP, &GUID_HIBERNATE_TIMEOUT},
    {&GUID_DISK_SUBGROUP, &GUID_DISK_POWERDOWN_TIMEOUT},
};

struct PowerFunctions {
  decltype(&PowerGetActiveScheme) getActiveScheme = nullptr;
  decltype(&PowerSetActiveScheme) setActiveScheme = nullptr;
  decltype(&PowerEnumerate) enumerate = nullptr;
  decltype(&PowerDuplicateScheme) duplicateScheme = nullptr;
  decltype(&PowerDeleteScheme) deleteScheme = nullptr;
  decltype(&PowerReadFriendlyName) readFriendlyName = nullptr;
  decltype(&PowerWriteFriendlyName) writeFriendlyName = nullptr;
  decltype(&PowerReadDescription) readDescription = nullptr;
  decltype(&PowerWriteDescription) writeDescription = nullptr;
  decltype(&PowerWriteACValueIndex) writeAcValueIndex = nullptr;
  decltype(&PowerWriteDCValueIndex) writeDcValueIndex = nullptr;

  bool Complete() const {
    return getActiveScheme && setActiveScheme && enumerate && duplicateScheme && deleteScheme && readFriendlyName &&
           writeFriendlyName && readDescription && writeDescription && writeAcValueIndex && writeDcValueIndex;
  }
};

struct PowerModule {
  std::mutex lock;
  bool started = false;
  BYTE osClass = 0;
  HMODULE library = nullptr;
  PowerFunctions functions;
};

PowerModule& Module() {
  static PowerModule module;
  return module;
}

// The functions while the module holds all of them; none otherwise.
PowerFunctions Functions() {
  std::lock_guard<std::mutex> hold(Module().lock);
  return Module().functions.Complete() ? Module().functions : PowerFunctions{};
}

// [power] OriginalPowerScheme: the scheme to return to, recorded while the link scheme is active.
bool ReadRecordedScheme(GUID& scheme) {
  WCHAR text[kSchemeTextChars + 1] = {};
  GetPrivateProfileStringW(u"power", u"OriginalPowerScheme", u"", text, kSchemeTextChars + 1, tdap::SettingsPath());
  return text[0] == u'{' && SUCCEEDED(CLSIDFromString(text, &scheme));
}

void RecordScheme(const GUID& scheme) {
  WCHAR text[kSchemeTextChars] = {};
  if (StringFromGUID2(scheme, text, kSchemeTextChars) == 0) return;
  WritePrivateProfileStringW(u"power", u"OriginalPowerScheme", text, tdap::SettingsPath());
}

void ClearRecordedScheme() {
  WritePrivateProfileStringW(u"power", u"OriginalPowerScheme", nullptr, tdap::SettingsPath());
}

bool IsLinkScheme(const GUID& scheme) { return IsEqualGUID(scheme, TDAP_LINK_POWER_SCHEME) != 0; }

class CTandorPowerPolicy : public KQC_Unknown, public ITandorPowerPolicy {
 public:
  CTandorPowerPolicy() : KQC_Unknown(nullptr) {}
  ~CTandorPowerPolicy() override { RestoreScreen(); }

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorPowerPolicy)) return GetInterface(static_cast<ITandorPowerPolicy*>(this), ppv);
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  virtual HRESULT Init() { return S_OK; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    KeepScreenOn();
    return S_OK;
  }
  void STDMETHODCALLTYPE Restore() override { RestoreScreen(); }

 protected:
  // The monitor on and the screen saver off. The screen saver's state is saved by the first
  // Apply only: a second one would find it off and Restore would leave it off for good.
  void KeepScreenOn() {
    PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, static_cast<LPARAM>(-1));
    BOOL active = FALSE, running = FALSE;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    if (!m_screenSaved) {
      m_screenSaverWasActive = active;
      m_screenSaverWasRunning = running;
      m_screenSaved = true;
    }
    if (running) SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 0, nullptr, kSettingChange);
    if (active) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, kSettingChange);
  }
  void RestoreScreen() {
    if (m_screenSaverWasActive) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, kSettingChange);
    m_screenSaverWasActive = FALSE;
    m_screenSaverWasRunning = FALSE;
    m_screenSaved = false;
  }

 private:
  BOOL m_screenSaverWasActive = FALSE;
  BOOL m_screenSaverWasRunning = FALSE;
  bool m_screenSaved = false;
};

class CTandorVistaPowerPolicy : public CTandorPowerPolicy {
 public:
  ~CTandorVistaPowerPolicy() override { RestoreScheme(); }

  // A scheme recorded by a run that ended between Apply and Restore is put back, once.
  HRESULT Init() override {
    m_power = Functions();
    if (m_power.getActiveScheme == nullptr) return E_NOINTERFACE;
    GUID recorded{};
    if (!ReadRecordedScheme(recorded)) return S_OK;
    GUID* active = nullptr;
    const bool known = m_power.getActiveScheme(nullptr, &active) == ERROR_SUCCESS && active != nullptr;
    if (!IsLinkScheme(recorded) && !(known && IsEqualGUID(*active, recorded))) {
      m_power.setActiveScheme(nullptr, &recorded);
    }
    if (active != nullptr) LocalFree(active);
    ClearRecordedScheme();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Apply() override {
    KeepScreenOn();
    const HRESULT hr = ApplyScheme();
    if (FAILED(hr)) Restore();
    return hr;
  }

  void STDMETHODCALLTYPE Restore() override {
    RestoreScheme();
    RestoreScreen();
  }

 private:
  HRESULT ApplyScheme() {
    if (!m_applied) {
      GUID* active = nullptr;
      const DWORD error = m_power.getActiveScheme(nullptr, &active);
      if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
      if (active == nullptr) return E_FAIL;
      m_original = *active;
      LocalFree(active);
      // Found active already, the link scheme is no scheme to return to: the one recorded is.
      if (IsLinkScheme(m_original) && !ReadRecordedScheme(m_original)) m_original = GUID_TYPICAL_POWER_SAVINGS;
      RecordScheme(m_original);
      m_applied = true;
    }
    if (!LinkSchemeExists()) CreateScheme();
    for (const IdleTimeout& timeout : kIdleTimeouts) WriteSetting(timeout);
    m_power.setActiveScheme(nullptr, &TDAP_LINK_POWER_SCHEME);
    return S_OK;
  }

  bool LinkSchemeExists() {
    for (ULONG index = 0;; ++index) {
      GUID scheme{};
      DWORD size = sizeof(scheme);
      if (m_power.enumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, index, reinterpret_cast<UCHAR*>(&scheme), &size) !=
          ERROR_SUCCESS) {
        return false;
      }
      if (IsLinkScheme(scheme)) return true;
    }
  }

  void CreateScheme() {
    GUID destination = TDAP_LINK_POWER_SCHEME;
    GUID* target = &destination;
    if (m_power.duplicateScheme(nullptr, &m_original, &target) != ERROR_SUCCESS) return;
    m_power.writeFriendlyName(nullptr, &TDAP_LINK_POWER_SCHEME, nullptr, nullptr,
                              reinterpret_cast<UCHAR*>(const_cast<WCHAR*>(kSchemeName)), sizeof(kSchemeName));
    m_power.writeDescription(nullptr, &TDAP_LINK_POWER_SCHEME, nullptr, nullptr,
                             reinterpret_cast<UCHAR*>(const_cast<WCHAR*>(kSchemeDescription)),
                             sizeof(kSchemeDescription));
  }

  void WriteSetting(const IdleTimeout& timeout) {
    if (m_power.writeAcValueIndex(nullptr, &TDAP_LINK_POWER_SCHEME, timeout.subgroup, timeout.setting, 0) ==
        ERROR_SUCCESS) {
      m_power.writeDcValueIndex(nullptr, &TDAP_LINK_POWER_SCHEME, timeout.subgroup, timeout.setting, 0);
    }
  }

  // The link scheme never stays active: the scheme Apply found (or the one recorded) comes back.
  void RestoreScheme() {
    if (m_power.setActiveScheme == nullptr) return;
    if (m_applied) m_power.setActiveScheme(nullptr, &m_original);
    m_applied = false;
    m_power.deleteScheme(nullptr, &TDAP_LINK_POWER_SCHEME);
    ClearRecordedScheme();
  }

  PowerFunctions m_power;
  GUID m_original{};
  bool m_applied = false;
};

template <typename Policy>
HRESULT CreatePolicy(ITandorPowerPolicy** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) Policy(), IID_ITandorPowerPolicy, reinterpret_cast<void**>(out),
                        [](Policy* policy) { return policy->Init(); });
}

}  // namespace

namespace tdap {

void PowerModuleStart(BYTE osClass) {
  std::lock_guard<std::mutex> hold(Module().lock);
  PowerModule& module = Module();
  if (module.started) return;
  module.started = true;
  module.osClass = osClass;
  if (osClass < kVistaClass) return;
  module.library = LoadLibraryW(u"powrprof.dll");
  if (module.library == nullptr) return;
  PowerFunctions& f = module.functions;
  LookUpExport(module.library, "PowerGetActiveScheme", f.getActiveScheme);
  LookUpExport(module.library, "PowerSetActiveScheme", f.setActiveScheme);
  LookUpExport(module.library, "PowerEnumerate", f.enumerate);
  LookUpExport(module.library, "PowerDuplicateScheme", f.duplicateScheme);
  LookUpExport(module.library, "PowerDeleteScheme", f.deleteScheme);
  LookUpExport(module.library, "PowerReadFriendlyName", f.readFriendlyName);
  LookUpExport(module.library, "PowerWriteFriendlyName", f.writeFriendlyName);
  LookUpExport(module.library, "PowerReadDescription", f.readDescription);
  LookUpExport(module.library, "PowerWriteDescription", f.writeDescription);
  LookUpExport(module.library, "PowerWriteACValueIndex", f.writeAcValueIndex);
  LookUpExport(module.library, "PowerWriteDCValueIndex", f.writeDcValueIndex);
}

void PowerModuleStop() {
  std::lock_guard<std::mutex> hold(Module().lock);
  PowerModule& module = Module();
  module.started = false;
  if (module.library == nullptr) return;
  // An active link scheme stays (the delete refuses it); a missing one needs nothing.
  if (module.functions.deleteScheme != nullptr) module.functions.deleteScheme(nullptr, &TDAP_LINK_POWER_SCHEME);
  module.functions = PowerFunctions{};
  FreeLibrary(module.library);
  module.library = nullptr;
}

}  // namespace tdap

HRESULT CreateTandorXpPowerPolicy(ITandorPowerPolicy** out) { return CreatePolicy<CTandorPowerPolicy>(out); }
HRESULT CreateTandorVistaPowerPolicy(ITandorPowerPolicy** out) { return CreatePolicy<CTandorVistaPowerPolicy>(out); }
