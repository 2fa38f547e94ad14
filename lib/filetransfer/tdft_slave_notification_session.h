// The watch job (TDFT_OP_NOTIFICATION): tells the peer of changes in a local folder, or of volumes
// arriving and leaving when the request's folder is empty. Every change signal gives one
// intermediate response (RpCode 1, no payload) whose parameter counts 0, 1, 2 ...; the peer lists
// again to learn what changed. A folder is watched on the job's own thread; volumes through the
// library's hidden window, whose thread sends the responses.
#pragma once

#include <string>

#include "framework/kq_window.h"
#include "lib/filetransfer/tdft_slave_session.h"

class CTdftSlaveNotificationSession : public CTdftSlaveSession, public IKQ_WindowCallback {
 public:
  CTdftSlaveNotificationSession() = default;
  ~CTdftSlaveNotificationSession() override;

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // WM_DEVICECHANGE for a volume's arrival or removal sends one response; the rest is ignored.
  HRESULT STDMETHODCALLTYPE OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam) override;

 protected:
  // 129 without a payload, 137 for a malformed one, the watcher's mapped error for a folder that
  // cannot be watched, 136 when the thread cannot start; else 1 (the RpCode of every response).
  BYTE Prepare() override;
  void JobBody() override;
  void Uninit() override;

 private:
  BYTE WatchFolder(const std::u16string& folder);
  void WatchVolumes();
  void StopWatching();
  void SendChange();

  HANDLE m_change = INVALID_HANDLE_VALUE;
  IKQ_Window* m_window = nullptr;
};
