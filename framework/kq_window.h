// The hidden message window of a library: window messages fanned out to registered callbacks.
//
// The table holds two message slots; each slot keeps the callbacks registered for one message,
// the most recent first. A message is dispatched on the window's thread with the callback lock
// held, so callbacks must only post or signal. Callbacks are not reference-counted: a callback
// must unregister before it goes away.
#pragma once

#include <windows.h>

#include "kq_guid.h"
#include "kq_unknown.h"

KQ_DEFINE_IID(IID_IKQ_Window, kKqFrameworkFamily, 0x000E);
KQ_DEFINE_IID(IID_IKQ_WindowCallback, kKqFrameworkFamily, 0x000F);

struct IKQ_Window;

struct IKQ_WindowCallback : public IUnknown {
  // The result is ignored.
  virtual HRESULT STDMETHODCALLTYPE OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) = 0;

 protected:
  ~IKQ_WindowCallback() = default;
};

struct IKQ_Window : public IUnknown {
  // Creates the hidden window once; later calls return the same handle. Null when creation fails.
  virtual HWND STDMETHODCALLTYPE CreateWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyWindow() = 0;
  virtual HWND STDMETHODCALLTYPE GetHwnd() = 0;
  // E_INVALIDARG for message 0 or a null callback; E_FAIL when both slots hold other messages.
  virtual HRESULT STDMETHODCALLTYPE RegisterCallback(UINT message, IKQ_WindowCallback* callback) = 0;
  // E_FAIL when the callback is not registered for the message; the last one frees the slot.
  virtual HRESULT STDMETHODCALLTYPE UnregisterCallback(UINT message, IKQ_WindowCallback* callback) = 0;

 protected:
  ~IKQ_Window() = default;
};

class KQC_Window : public KQC_Unknown, public IKQ_Window {
 public:
  // Creates the window object of a library (its module instance, class name and title), with one
  // reference in *window. E_INVALIDARG for a null out pointer or module instance; E_FAIL when the
  // class cannot be registered; E_OUTOFMEMORY.
  static HRESULT Create(HINSTANCE module, LPCWSTR className, LPCWSTR title, IKQ_Window** window);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HWND STDMETHODCALLTYPE CreateWindow() override;
  HRESULT STDMETHODCALLTYPE DestroyWindow() override;
  HWND STDMETHODCALLTYPE GetHwnd() override;
  HRESULT STDMETHODCALLTYPE RegisterCallback(UINT message, IKQ_WindowCallback* callback) override;
  HRESULT STDMETHODCALLTYPE UnregisterCallback(UINT message, IKQ_WindowCallback* callback) override;

 private:
  struct CallbackNode {
    IKQ_WindowCallback* callback;
    CallbackNode* next;
  };
  struct MessageSlot {
    CallbackNode* head;
    UINT index;
    UINT message;  // 0: free
    UINT count;
  };
  static constexpr UINT kSlotCount = 2;
  static constexpr size_t kNameChars = 260;

  KQC_Window();
  ~KQC_Window() override;
  HRESULT Initialize(HINSTANCE module, LPCWSTR className, LPCWSTR title);
  void FreeSlots();
  void UnregisterWindowClass();
  MessageSlot* FindSlot(UINT message);
  void Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  CRITICAL_SECTION m_windowLock;
  CRITICAL_SECTION m_callbackLock;
  HINSTANCE m_hInstance = nullptr;
  HWND m_hwndParent = nullptr;
  HWND m_hwnd = nullptr;
  WCHAR m_className[kNameChars] = {};
  WCHAR m_title[kNameChars] = {};
  MessageSlot* m_slots = nullptr;
  UINT m_slotCount = 0;
  ATOM m_atom = 0;
};
