// The copy-progress dialog on a thread of its own for the length of a copy job: started by the
// job and waited for until it is up, ended by a quit posted to that thread (never to a window
// handle that may be gone or null), and hidden with its clock paused while a question is up.
#pragma once

#include <afxwin.h>

#include <atomic>

class CCopyingDlgThread {
 public:
  CCopyingDlgThread() = default;
  CCopyingDlgThread(const CCopyingDlgThread&) = delete;
  CCopyingDlgThread& operator=(const CCopyingDlgThread&) = delete;
  ~CCopyingDlgThread() { End(); }

  // Starts the thread and waits until its dialog is up (or the thread has given up).
  void Start();
  // Ends the dialog's thread and waits for it.
  void End();
  // Hides the dialog with its clock paused, or shows it again and resumes.
  void Pause(bool paused);
  // The dialog's window while it is up, else NULL.
  HWND Window() const { return m_window.load(); }

 private:
  static DWORD WINAPI Run(LPVOID self);
  void RunDialog();

  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_ready = nullptr;
  std::atomic<HWND> m_window{nullptr};
};
