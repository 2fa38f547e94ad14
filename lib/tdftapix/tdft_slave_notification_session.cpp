#include "tdft_slave_notification_session.h"

#include <windows.h>
#include <dbt.h>

#include "tdft_job_factory.h"
#include "tdft_job_request.h"
#include "tdft_library.h"
#include "tdft_rp_code.h"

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
  return WatchVolumes();
}

BYTE CTdftSlaveNotificationSession::WatchFolder(const std::u16string& folder) {
  m_change = FindFirstChangeNotificationW(folder.c_str(), FALSE, kWatchedChanges);
  if (m_change == INVALID_HANDLE_VALUE) return TdftWatchRpCodeFromWin32Error(GetLastError());
  return SUCCEEDED(StartJob()) ? TDFT_RPCODE_MORE : TDFT_RPCODE_OUT_OF_MEMORY;
}

// Without the library's window the job never reports; the request is still accepted. The event
// exists before the callback is registered and goes only after it was unregistered.
BYTE CTdftSlaveNotificationSession::WatchVolumes() {
  m_window = tdft::LibraryWindow();
  if (m_window == nullptr) return TDFT_RPCODE_MORE;
  m_volumeChanged = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_volumeChanged == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  if (FAILED(m_window->RegisterCallback(WM_DEVICECHANGE, this))) {
    m_window->Release();
    m_window = nullptr;
    return TDFT_RPCODE_MORE;
  }
  return SUCCEEDED(StartJob()) ? TDFT_RPCODE_MORE : TDFT_RPCODE_OUT_OF_MEMORY;
}

void CTdftSlaveNotificationSession::JobBody() {
  const bool folder = m_change != INVALID_HANDLE_VALUE;
  const HANDLE handles[] = {m_jobEvent, folder ? m_change : m_volumeChanged};
  while (IsRunning()) {
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 || !IsRunning()) return;
    if (woken != WAIT_OBJECT_0 + 1) continue;
    if (!folder) {
      ReportVolumeChanges();
    } else if (!ReportFolderChange()) {
      return;
    }
  }
}

bool CTdftSlaveNotificationSession::ReportFolderChange() {
  SendChange();
  return FindNextChangeNotification(m_change) != FALSE;
}

void CTdftSlaveNotificationSession::ReportVolumeChanges() {
  for (LONG pending = InterlockedExchange(&m_volumeChanges, 0); pending > 0 && IsRunning(); --pending) SendChange();
}

// On the window's thread, under its callback lock: only counts and signals.
HRESULT CTdftSlaveNotificationSession::OnMessage(IKQ_Window*, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsVolumeChange(message, wParam, lParam)) return S_OK;
  InterlockedIncrement(&m_volumeChanges);
  SetEvent(m_volumeChanged);
  return S_OK;
}

// The counter and the packet go out together under the job lock; a job let go of sends nothing.
void CTdftSlaveNotificationSession::SendChange() {
  JobLockHold hold(m_jobLock);
  m_response.RpCode = TDFT_RPCODE_MORE;
  m_response.PayloadLength = 0;
  SendResponse(nullptr);
  ++m_response.Parameter;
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
  if (m_volumeChanged != nullptr) CloseHandle(m_volumeChanged);
  m_volumeChanged = nullptr;
}

void CTdftSlaveNotificationSession::Uninit() {
  StopWatching();
  CTdftSlaveSession::Uninit();
}
