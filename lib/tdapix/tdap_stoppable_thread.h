// A library thread that runs until it is told to stop: started at most once and stopped
// (its stop event set, then joined) under a lock of its own, with the run flag its loop checks.
#pragma once

#include <windows.h>

#include <initializer_list>

class TdapStoppableThread {
 public:
  TdapStoppableThread();
  ~TdapStoppableThread();
  TdapStoppableThread(const TdapStoppableThread&) = delete;
  TdapStoppableThread& operator=(const TdapStoppableThread&) = delete;

  // Nothing when it runs already; E_FAIL without a stop event, E_OUTOFMEMORY when no thread
  // starts. `resets` (the stop event too) are reset before the thread starts.
  HRESULT Start(LPTHREAD_START_ROUTINE routine, LPVOID argument, HANDLE stopEvent,
                std::initializer_list<HANDLE> resets);
  // Clears the run flag, sets the stop event and waits for the thread; may run again.
  void Stop();
  bool Running() const;

 private:
  CRITICAL_SECTION m_lock;
  HANDLE m_thread = nullptr;
  HANDLE m_stopEvent = nullptr;
  volatile LONG m_running = 0;
};
