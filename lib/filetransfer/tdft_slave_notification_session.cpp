#include "lib/filetransfer/tdft_slave_notification_session.h"

#include "lib/filetransfer/tdft_job_factory.h"
#include "lib/filetransfer/tdft_job_request.h"
#include "lib/filetransfer/tdft_library.h"
#include "lib/filetransfer/tdft_rp_code.h"
#include "platform/win32/kernel32/change_notification.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/time_services.h"
#include "platform/win32/user32/device_notification_types.h"

namespace {

const TdftJobRegistration kNotificationJob(TDFT_OP_NOTIFICATION,
                                           &CTdftSlaveSession::Create<CTdftSlaveNotificationSession>);

constexpr DWORD kWatchedChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

bool IsVolumeChange(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DEVICECHANGE || (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)) return false;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  return header != nullptr && header->dbch_devicetype == DBT_DEVTYP_VOLUME;
}

}  // namespace

CTdftSlaveNotificationSession::~CTdftSlaveNotificationSession() { StopWatching(); }

HRESULT CTdftSlaveNotificationSession::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IKQ_WindowCallback)) return GetInterface(static_cast<IKQ_WindowCallback*>(this), ppv);
  return CTdftSlaveSession::NonDelegatingQueryInterface(riid, ppv);
}

BYTE CTdftSlaveNotificationSession::Prepare() {
  if (m_requestData == nullptr) return TDFT_RPCODE_UNEXPECTED;
  std::u16string folder;
  const BYTE parsed = TdftParseFolderRequest(m_requestData, m_request.PayloadLength, folder);
  if (parsed != TDFT_RPCODE_SUCCESS) return parsed;
  m_response.RpCode = TDFT_RPCODE_MORE;
  m_response.PayloadLength = 0;
  if (!folder.empty()) return WatchFolder(folder);
  WatchVolumes();
  return TDFT_RPCODE_MORE;
}

BYTE CTdftSlaveNotificationSession::WatchFolder(const std::u16string& folder) {
  m_change = FindFirstChangeNotificationW(folder.c_str(), FALSE, kWatchedChanges);
  if (m_change == INVALID_HANDLE_VALUE) return TdftWatchRpCodeFromWin32Error(GetLastError());
  return SUCCEEDED(StartJob()) ? TDFT_RPCODE_MORE : TDFT_RPCODE_OUT_OF_MEMORY;
}

// Without the library's window the job never reports; the request is still accepted.
void CTdftSlaveNotificationSession::WatchVolumes() {
  m_window = tdft::LibraryWindow();
  if (m_window == nullptr) return;
  if (FAILED(m_window->RegisterCallback(WM_DEVICECHANGE, this))) {
    m_window->Release();
    m_window = nullptr;
  }
}

void CTdftSlaveNotificationSession::JobBody() {
  const HANDLE handles[] = {m_jobEvent, m_change};
  while (IsRunning()) {
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 || !IsRunning()) return;
    if (woken != WAIT_OBJECT_0 + 1) continue;
    SendChange();
    if (!FindNextChangeNotification(m_change)) return;
  }
}

HRESULT CTdftSlaveNotificationSession::OnMessage(IKQ_Window*, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsVolumeChange(message, wParam, lParam)) SendChange();
  return S_OK;
}

// The counter and the packet go out together under the transmitter lock.
void CTdftSlaveNotificationSession::SendChange() {
  ITdftTransmitter* transmitter = m_transmitter;
  if (transmitter == nullptr) return;
  transmitter->Lock();
  m_response.RpCode = TDFT_RPCODE_MORE;
  m_response.PayloadLength = 0;
  transmitter->SendPacket(&m_response, nullptr, 0);
  ++m_response.Parameter;
  transmitter->Unlock();
}

void CTdftSlaveNotificationSession::StopWatching() {
  StopJob();
  if (m_change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(m_change);
  m_change = INVALID_HANDLE_VALUE;
  if (m_window != nullptr) {
    m_window->UnregisterCallback(WM_DEVICECHANGE, this);
    m_window->Release();
    m_window = nullptr;
  }
}

void CTdftSlaveNotificationSession::Uninit() {
  StopWatching();
  CTdftSlaveSession::Uninit();
}
