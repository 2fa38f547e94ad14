#include "tdap_stoppable_thread.h"

#include "kq_thread.h"

TdapStoppableThread::TdapStoppableThread() { InitializeCriticalSection(&m_lock); }

TdapStoppableThread::~TdapStoppableThread() {
  Stop();
  DeleteCriticalSection(&m_lock);
}

HRESULT TdapStoppableThread::Start(LPTHREAD_START_ROUTINE routine, LPVOID argument, HANDLE stopEvent,
                                   std::initializer_list<HANDLE> resets) {
  EnterCriticalSection(&m_lock);
  HRESULT hr = S_OK;
  if (stopEvent == nullptr) {
    hr = E_FAIL;
  } else if (m_thread == nullptr) {
    ResetEvent(stopEvent);
    for (HANDLE event : resets) {
      if (event != nullptr) ResetEvent(event);
    }
    m_stopEvent = stopEvent;
    __atomic_store_n(&m_running, 1, __ATOMIC_RELEASE);
    m_thread = KqCreateThread(routine, argument, nullptr);
    if (m_thread == nullptr) hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_lock);
  if (hr == E_OUTOFMEMORY) Stop();
  return hr;
}

void TdapStoppableThread::Stop() {
  EnterCriticalSection(&m_lock);
  __atomic_store_n(&m_running, 0, __ATOMIC_RELEASE);
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  if (m_thread != nullptr) {
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  m_stopEvent = nullptr;
  LeaveCriticalSection(&m_lock);
}

bool TdapStoppableThread::Running() const { return __atomic_load_n(&m_running, __ATOMIC_ACQUIRE) != 0; }
