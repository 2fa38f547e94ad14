// The watch job (TDFT_OP_NOTIFICATION): tells the peer of changes in a local folder, or of volumes
// arriving and leaving when the request's folder is empty. Every change signal gives one
// intermediate response (RpCode 1, no payload) whose parameter counts 0, 1, 2 ...; the peer lists
// again to learn what changed. A folder is watched on the job's own thread. Volumes are watched
// through the library's hidden window: its callback only counts the change and wakes the job's
// thread, which sends the responses (the window's thread never waits for the transmitter).
#pragma once

#include <string>

#include "kq_window.h"
#include "tdft_slave_session.h"

class CTdftSlaveNotificationSession : public CTdftSlaveSession, public IKQ_WindowCallback {
 public:
  CTdftSlaveNotificationSession() = default;
  ~CTdftSlaveNotificationSession() override;

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // WM_DEVICECHANGE for a volume's arrival or removal gives one response; the rest is ignored.
  HRESULT STDMETHODCALLTYPE OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam) override;

 protected:
  // 129 without a payload, 137 for a malformed one, the watcher's mapped error for a folder that
  // cannot be watched, 136 when the event or the thread cannot be made; else 1 (the RpCode of
  // every response).
  BYTE Prepare() override;
  void JobBody() override;
  void Uninit() override;

 private:
  BYTE WatchFolder(const std::u16string& folder);
  BYTE WatchVolumes();
  void StopWatching();
  // One response per change signal of the folder; false once the signal cannot be renewed.
  bool ReportFolderChange();
  // One response per volume change counted since the last wake.
  void ReportVolumeChanges();
  void SendChange();

  HANDLE m_change = INVALID_HANDLE_VALUE;
  IKQ_Window* m_window = nullptr;
  HANDLE m_volumeChanged = nullptr;  // auto-reset, set by the window callback
  volatile LONG m_volumeChanges = 0;
};
