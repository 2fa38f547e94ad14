#include "tdit_keyboard_control.h"

#include <cstring>
#include <vector>

#include "tdit_key_conversion.h"
#include "tdit_library.h"
#include "tdit_lock_hold.h"
#include "tdit_service_ioctl.h"

using namespace tdit_service;

namespace {

using Hold = tdit::LockHold;

constexpr ULONG kHotKeyHeaderBytes = 16;
constexpr ULONG kSendKeysHeaderBytes = 8;
// The request's count is one byte.
constexpr size_t kMaxRecordsPerRequest = 255;
constexpr USHORT kExtendedPrefix = 0xE0;

// Control answers with a Win32 error or E_FAIL; the client gets an HRESULT.
HRESULT HResultOfAnswer(HRESULT answer) {
  if (answer == S_OK || answer < 0) return answer;
  return HRESULT_FROM_WIN32(static_cast<DWORD>(answer));
}

HANDLE EventOf(const TditHotKeySlot& slot) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(slot.event)); }

INPUT KeyboardInput(const TditKeyRecord& key) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = static_cast<WORD>(key.code & 0xFF);
  input.ki.dwFlags = KEYEVENTF_SCANCODE;
  if ((key.code >> 8) == kExtendedPrefix) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  if (key.breakFlag != 0) input.ki.dwFlags |= KEYEVENTF_KEYUP;
  return input;
}

// The caller's own way to type the keys, within its rights.
HRESULT TypeWithSendInput(BYTE count, const TditKeyRecord* keys) {
  std::vector<INPUT> inputs;
  for (BYTE i = 0; i < count; ++i) inputs.push_back(KeyboardInput(keys[i]));
  if (SendInput(count, inputs.data(), sizeof(INPUT)) == count) return S_OK;
  const DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

CTditKeyboardControl::CTditKeyboardControl(IUnknown* outer) : KQC_Unknown(outer) { InitializeCriticalSection(&m_lock); }

CTditKeyboardControl::~CTditKeyboardControl() {
  Cleanup();
  DeleteCriticalSection(&m_lock);
}

HRESULT CTditKeyboardControl::CreateInstance(ITditKeyboardControl** out, IUnknown* outer, ITditKernelService* proxy) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (proxy == nullptr) return E_INVALIDARG;
  return KqCreateObject(new (std::nothrow) CTditKeyboardControl(outer), IID_ITditKeyboardControl,
                        reinterpret_cast<void**>(out),
                        [proxy](CTditKeyboardControl* control) { return control->Init(proxy); });
}

HRESULT CTditKeyboardControl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITditKeyboardControl)) return GetInterface(static_cast<ITditKeyboardControl*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTditKeyboardControl::Init(ITditKernelService* proxy) {
  if (proxy == nullptr) return E_INVALIDARG;
  m_proxy = proxy;
  m_proxy->AddRef();
  for (BYTE index = 0; index < kSlotCount; ++index) {
    TditHotKeySlot& slot = m_slots[index];
    slot.index = index;
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
      Cleanup();
      return E_OUTOFMEMORY;
    }
    slot.event = reinterpret_cast<ULONG_PTR>(event);
  }
  return S_OK;
}

void CTditKeyboardControl::Cleanup() {
  for (TditHotKeySlot& slot : m_slots) {
    if (slot.inUse != 0) ReleaseSlot(&slot);
    if (slot.event != 0) CloseHandle(EventOf(slot));
    slot.event = 0;
  }
  if (m_proxy != nullptr) m_proxy->Release();
  m_proxy = nullptr;
}

// ---- Hot keys ----

HRESULT CTditKeyboardControl::SubmitHotKey(const TditHotKeySlot* slot) {
  const ULONG length = kHotKeyHeaderBytes + static_cast<ULONG>(sizeof(TditKeyRecord)) * slot->count;
  return HResultOfAnswer(m_proxy->Control(IOCTL_TDIT_HOTKEY, slot, length, nullptr, 0));
}

// The service forgets a slot from its header with the set byte and the count 0: a request that
// still counted the keys would have to carry them too.
void CTditKeyboardControl::ReleaseSlot(TditHotKeySlot* slot) {
  slot->inUse = 0;
  slot->count = 0;
  std::memset(slot->keys, 0, sizeof(slot->keys));
  SubmitHotKey(slot);
}

HRESULT CTditKeyboardControl::RegisterHotKey(BYTE slotIndex, BYTE count, const TditKeyRecord* keys) {
  Hold hold(&m_lock);
  if (slotIndex >= kSlotCount || count == 0 || count > 2 || keys == nullptr) return E_INVALIDARG;
  TditHotKeySlot& slot = m_slots[slotIndex];
  if (slot.inUse != 0) return E_ACCESSDENIED;
  if (slot.event == 0) return E_OUTOFMEMORY;
  const ULONG osVersion = tdit::OsVersionCode();
  TditKeyRecord converted[2] = {};
  for (BYTE i = 0; i < count; ++i) {
    if (!tdit::ConvertHotKey(keys[i], osVersion, &converted[i])) return E_INVALIDARG;
  }
  std::memcpy(slot.keys, converted, sizeof(converted));
  slot.count = count;
  slot.inUse = 1;
  const HRESULT hr = SubmitHotKey(&slot);
  if (FAILED(hr)) {
    slot.inUse = 0;
    slot.count = 0;
  }
  return hr;
}

HRESULT CTditKeyboardControl::UnregisterHotKey(BYTE slotIndex) {
  Hold hold(&m_lock);
  if (slotIndex >= kSlotCount) return E_INVALIDARG;
  TditHotKeySlot& slot = m_slots[slotIndex];
  if (slot.inUse == 0) return E_FAIL;
  ReleaseSlot(&slot);
  return S_OK;
}

// ---- Key strokes ----

HRESULT CTditKeyboardControl::SendKeys(BYTE count, const TditKeyRecord* keys) {
  if (count == 0) return S_OK;
  if (keys == nullptr) return E_INVALIDARG;
  const ULONG osVersion = tdit::OsVersionCode();
  std::vector<TditKeyRecord> scanCodes;
  // Where each given key's records end: a request never splits them, so no modifier a character
  // needs stays down when a later request fails.
  std::vector<size_t> keyEnds;
  for (BYTE i = 0; i < count; ++i) {
    if (!tdit::AppendScanCodes(keys[i], osVersion, &scanCodes)) return E_FAIL;
    keyEnds.push_back(scanCodes.size());
  }
  Hold hold(&m_lock);
  size_t start = 0;
  size_t end = 0;
  for (size_t keyEnd : keyEnds) {
    if (keyEnd - start > kMaxRecordsPerRequest) {
      const HRESULT hr = SendScanCodes(static_cast<BYTE>(end - start), scanCodes.data() + start);
      if (FAILED(hr)) return hr;
      start = end;
    }
    end = keyEnd;
  }
  return SendScanCodes(static_cast<BYTE>(end - start), scanCodes.data() + start);
}

// The service injects for administrators only; a standard user's keys go through SendInput.
HRESULT CTditKeyboardControl::SendScanCodes(BYTE count, const TditKeyRecord* keys) {
  std::vector<BYTE> request(kSendKeysHeaderBytes + sizeof(TditKeyRecord) * count, 0);
  request[0] = count;
  std::memcpy(request.data() + kSendKeysHeaderBytes, keys, sizeof(TditKeyRecord) * count);
  const HRESULT answer =
      m_proxy->Control(IOCTL_TDIT_SEND_KEYS, request.data(), static_cast<ULONG>(request.size()), nullptr, 0);
  if (answer == static_cast<HRESULT>(ERROR_ACCESS_DENIED)) return TypeWithSendInput(count, keys);
  return HResultOfAnswer(answer);
}
