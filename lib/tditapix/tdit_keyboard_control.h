// The keyboard control the link object hands out: key strokes typed on this computer through the
// input service (or, when the service refuses the caller, through SendInput within the user's
// rights), and eight hot-key slots of one or two keys that the service watches.
#pragma once

#include <cstddef>

#include "kq_unknown.h"
#include "tdit_device_interfaces.h"

// A hot-key slot as IOCTL_TDIT_HOTKEY carries it: the header (16 bytes) and its keys.
#pragma pack(push, 1)
struct TditHotKeySlot {
  BYTE inUse;  // also the request's set byte
  BYTE index;
  BYTE count;
  BYTE reserved[5];
  ULONG64 event;  // the slot's manual-reset event, widened so both builds send the same record
  TditKeyRecord keys[2];
};
#pragma pack(pop)
static_assert(sizeof(TditHotKeySlot) == 32);
static_assert(offsetof(TditHotKeySlot, event) == 8 && offsetof(TditHotKeySlot, keys) == 16);

class CTditKeyboardControl : public KQC_Unknown, public ITditKeyboardControl {
 public:
  static constexpr BYTE kSlotCount = 8;

  // E_INVALIDARG for a null out or proxy; E_OUTOFMEMORY when the slots' events cannot be made.
  static HRESULT CreateInstance(ITditKeyboardControl** out, IUnknown* outer, ITditKernelService* proxy);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // E_INVALIDARG for a slot above 7, a count other than 1 or 2, no keys or a key that does not
  // convert; E_ACCESSDENIED for a slot in use; the service's refusal as an HRESULT.
  HRESULT STDMETHODCALLTYPE RegisterHotKey(BYTE slot, BYTE count, const TditKeyRecord* keys) override;
  // E_INVALIDARG for a slot above 7, E_FAIL for a free one; S_OK whatever the service answers.
  HRESULT STDMETHODCALLTYPE UnregisterHotKey(BYTE slot) override;
  // S_OK for none; E_INVALIDARG for null keys; E_FAIL with nothing sent when any key does not
  // convert; else the service's (or SendInput's) failure as an HRESULT.
  HRESULT STDMETHODCALLTYPE SendKeys(BYTE count, const TditKeyRecord* keys) override;

 private:
  explicit CTditKeyboardControl(IUnknown* outer);
  ~CTditKeyboardControl() override;
  HRESULT Init(ITditKernelService* proxy);
  void Cleanup();
  HRESULT SubmitHotKey(const TditHotKeySlot* slot);
  void ReleaseSlot(TditHotKeySlot* slot);
  HRESULT SendScanCodes(BYTE count, const TditKeyRecord* keys);

  CRITICAL_SECTION m_lock;
  ITditKernelService* m_proxy = nullptr;
  TditHotKeySlot m_slots[kSlotCount] = {};
};
