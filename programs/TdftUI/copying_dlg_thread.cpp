#include "copying_dlg_thread.h"

#include "copying_dlg.h"
#include "dialog_owner.h"

namespace {

// Long enough for any dialog to come up; a thread that never says so only costs this.
constexpr DWORD kReadyWaitMs = 3000;
constexpr DWORD kEndWaitMs = 60000;

}  // namespace

void CCopyingDlgThread::Start() {
  End();
  m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_thread = CreateThread(nullptr, 0, &CCopyingDlgThread::Run, this, 0, &m_threadId);
  if (m_thread != nullptr && m_ready != nullptr) WaitForSingleObject(m_ready, kReadyWaitMs);
}

DWORD WINAPI CCopyingDlgThread::Run(LPVOID self) {
  static_cast<CCopyingDlgThread*>(self)->RunDialog();
  return 0;
}

void CCopyingDlgThread::RunDialog() {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the quit can come
  auto* dialog = new CCopyingDlg;
  dialog->m_pOwner = DialogOwner();
  if (!dialog->Create()) {
    delete dialog;
    SetEvent(m_ready);
    return;
  }
  dialog->ShowWindow(SW_SHOW);
  dialog->Start();
  m_window.store(dialog->m_hWnd);
  SetEvent(m_ready);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!::IsDialogMessageW(dialog->m_hWnd, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  m_window.store(nullptr);
  dialog->DestroyWindow();  // it deletes itself
}

void CCopyingDlgThread::End() {
  if (m_thread != nullptr) {
    PostThreadMessageW(m_threadId, WM_QUIT, 1, 0);
    WaitForSingleObject(m_thread, kEndWaitMs);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  if (m_ready != nullptr) CloseHandle(m_ready);
  m_ready = nullptr;
}

void CCopyingDlgThread::Pause(bool paused) {
  HWND window = Window();
  if (window == nullptr) return;
  ::SendMessageW(window, WM_COPYING_TIMER, paused ? 0 : 1, 0);
  ::ShowWindow(window, paused ? SW_HIDE : SW_SHOW);
}
