#include "kq_window.h"

#include <new>

#include <windows.h>
#include <strsafe.h>

namespace {

// Position and size of the hidden window.
constexpr INT kWindowX = 5, kWindowY = 5, kWindowWidth = 5, kWindowHeight = 5;

}  // namespace

HRESULT KQC_Window::Create(HINSTANCE module, LPCWSTR className, LPCWSTR title, IKQ_Window** window) {
  if (window == nullptr) return E_INVALIDARG;
  *window = nullptr;
  return KqCreateObject(new (std::nothrow) KQC_Window(), IID_IKQ_Window, reinterpret_cast<void**>(window),
                        [&](KQC_Window* object) { return object->Initialize(module, className, title); });
}

KQC_Window::KQC_Window() : KQC_Unknown(nullptr) {
  InitializeCriticalSection(&m_windowLock);
  InitializeCriticalSection(&m_callbackLock);
}

KQC_Window::~KQC_Window() {
  FreeSlots();
  DestroyWindow();
  UnregisterWindowClass();
  DeleteCriticalSection(&m_callbackLock);
  DeleteCriticalSection(&m_windowLock);
}

HRESULT KQC_Window::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv != nullptr && IsEqualGUID(riid, IID_IKQ_Window)) return GetInterface(static_cast<IKQ_Window*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT KQC_Window::Initialize(HINSTANCE module, LPCWSTR className, LPCWSTR title) {
  if (module == nullptr || className == nullptr || title == nullptr) return E_INVALIDARG;
  m_hInstance = module;
  m_hwndParent = nullptr;
  StringCchPrintfW(m_className, kNameChars, u"%s", className);
  StringCchPrintfW(m_title, kNameChars, u"%s", title);

  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = m_hInstance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = m_className;
  m_atom = RegisterClassW(&wc);
  if (m_atom == 0) return E_FAIL;

  m_slots = new (std::nothrow) MessageSlot[kSlotCount];
  if (m_slots == nullptr) return E_OUTOFMEMORY;
  for (UINT i = 0; i < kSlotCount; ++i) m_slots[i] = MessageSlot{nullptr, i, 0, 0};
  m_slotCount = kSlotCount;
  return S_OK;
}

void KQC_Window::FreeSlots() {
  EnterCriticalSection(&m_callbackLock);
  for (UINT i = 0; i < m_slotCount; ++i) {
    for (CallbackNode* node = m_slots[i].head; node != nullptr;) {
      CallbackNode* next = node->next;
      delete node;
      node = next;
    }
  }
  delete[] m_slots;
  m_slots = nullptr;
  m_slotCount = 0;
  LeaveCriticalSection(&m_callbackLock);
}

void KQC_Window::UnregisterWindowClass() {
  if (m_atom == 0) return;
  UnregisterClassW(m_className, m_hInstance);
  m_atom = 0;
}

HWND KQC_Window::CreateWindow() {
  EnterCriticalSection(&m_windowLock);
  if (m_hwnd == nullptr) {
    m_hwnd = CreateWindowExW(0, m_className, m_title, WS_POPUP, kWindowX, kWindowY, kWindowWidth, kWindowHeight,
                             m_hwndParent, nullptr, m_hInstance, this);
    if (m_hwnd != nullptr) {
      ShowWindow(m_hwnd, SW_HIDE);
      UpdateWindow(m_hwnd);
    }
  }
  HWND hwnd = m_hwnd;
  LeaveCriticalSection(&m_windowLock);
  return hwnd;
}

HRESULT KQC_Window::DestroyWindow() {
  EnterCriticalSection(&m_windowLock);
  if (m_hwnd != nullptr) {
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
  }
  LeaveCriticalSection(&m_windowLock);
  return S_OK;
}

HWND KQC_Window::GetHwnd() { return m_hwnd; }

KQC_Window::MessageSlot* KQC_Window::FindSlot(UINT message) {
  for (UINT i = 0; i < m_slotCount; ++i) {
    if (m_slots[i].message == message) return &m_slots[i];
  }
  return nullptr;
}

HRESULT KQC_Window::RegisterCallback(UINT message, IKQ_WindowCallback* callback) {
  if (message == 0 || callback == nullptr) return E_INVALIDARG;
  EnterCriticalSection(&m_callbackLock);
  HRESULT hr = S_OK;
  MessageSlot* slot = nullptr;
  if (m_slots == nullptr) {
    hr = E_FAIL;
  } else {
    slot = FindSlot(message);
    if (slot == nullptr) slot = FindSlot(0);
    if (slot == nullptr) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    CallbackNode* node = new (std::nothrow) CallbackNode{callback, slot->head};
    if (node == nullptr) {
      hr = E_OUTOFMEMORY;
    } else {
      slot->head = node;
      if (slot->count++ == 0) slot->message = message;
    }
  }
  LeaveCriticalSection(&m_callbackLock);
  return hr;
}

HRESULT KQC_Window::UnregisterCallback(UINT message, IKQ_WindowCallback* callback) {
  if (message == 0 || callback == nullptr) return E_INVALIDARG;
  EnterCriticalSection(&m_callbackLock);
  HRESULT hr = E_FAIL;
  if (MessageSlot* slot = m_slots != nullptr ? FindSlot(message) : nullptr) {
    for (CallbackNode** link = &slot->head; *link != nullptr; link = &(*link)->next) {
      if ((*link)->callback != callback) continue;
      CallbackNode* node = *link;
      *link = node->next;
      delete node;
      if (--slot->count == 0) slot->message = 0;
      hr = S_OK;
      break;
    }
  }
  LeaveCriticalSection(&m_callbackLock);
  return hr;
}

void KQC_Window::Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  NonDelegatingAddRef();
  EnterCriticalSection(&m_callbackLock);
  for (UINT i = 0; i < m_slotCount; ++i) {
    if (m_slots[i].message != message) continue;
    for (CallbackNode* node = m_slots[i].head; node != nullptr;) {
      CallbackNode* next = node->next;
      node->callback->OnMessage(this, hwnd, message, wParam, lParam);
      node = next;
    }
  }
  LeaveCriticalSection(&m_callbackLock);
  NonDelegatingRelease();
}

LRESULT CALLBACK KQC_Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  KQC_Window* window;
  if (message == WM_CREATE) {
    window = static_cast<KQC_Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  } else {
    window = reinterpret_cast<KQC_Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (window != nullptr) window->Dispatch(hwnd, message, wParam, lParam);
  if (message == WM_DESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
