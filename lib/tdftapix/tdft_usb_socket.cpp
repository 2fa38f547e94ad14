#include "tdft_usb_socket.h"

#include <initializer_list>
#include <new>

#include <windows.h>

#include "kq_thread.h"
#include "tdft_library.h"

namespace {

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);

// CancelIoEx of the library's kernel32, looked up on the first device open. GetProcAddress hands
// it back as FARPROC; the cast goes through void (*)(), the function type that stands for any
// function, so that a compiler that checks function casts does not take it for a mismatch.
CancelIoExFunction CancelIoExEntry() {
  static CancelIoExFunction entry = [] {
    HMODULE kernel32 = tdft::Kernel32Module();
    if (kernel32 == nullptr) return CancelIoExFunction{nullptr};
    return reinterpret_cast<CancelIoExFunction>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "CancelIoEx")));
  }();
  return entry;
}

LONG ReadSocketSetting(const WCHAR* key, LONG fallback) {
  const WCHAR* path = tdft::SettingsPath();
  if (path == nullptr || path[0] == 0) return fallback;
  return static_cast<LONG>(GetPrivateProfileIntW(u"socket", key, fallback, path));
}

bool IsSet(const volatile LONG& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

HRESULT CTdftUsbSocket::Create(ITdftSocket** socket, IUnknown* outer, const WCHAR* path, void* unitBuffer) {
  if (socket == nullptr) return E_INVALIDARG;
  *socket = nullptr;
  return KqCreateObject(new (std::nothrow) CTdftUsbSocket(outer), IID_ITdftSocket, reinterpret_cast<void**>(socket),
                        [&](CTdftUsbSocket* usb) { return usb->Open(path, unitBuffer, kTdftUnitSize); });
}

CTdftUsbSocket::CTdftUsbSocket(IUnknown* outer) : KQC_Unknown(outer) {
  for (CRITICAL_SECTION* lock : {&m_readLock, &m_writeLock, &m_ioControlLock, &m_stateLock}) {
    InitializeCriticalSection(lock);
  }
}

CTdftUsbSocket::~CTdftUsbSocket() {
  Close();
  for (CRITICAL_SECTION* lock : {&m_readLock, &m_writeLock, &m_ioControlLock, &m_stateLock}) {
    DeleteCriticalSection(lock);
  }
}

HRESULT CTdftUsbSocket::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv != nullptr && IsEqualGUID(riid, IID_ITdftSocket)) return GetInterface(static_cast<ITdftSocket*>(this), ppv);
  if (ppv != nullptr && IsEqualGUID(riid, IID_IKQ_WindowCallback)) {
    return GetInterface(static_cast<IKQ_WindowCallback*>(this), ppv);
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftUsbSocket::Open(const WCHAR* path, void* unitBuffer, ULONG unitSize) {
  if (path == nullptr || path[0] == 0 || unitBuffer == nullptr || unitSize == 0) return E_INVALIDARG;
  m_unitBuffer = unitBuffer;
  m_unitSize = unitSize;
  ReadSettings();
  CancelIoExEntry();
  HRESULT hr = CreateEvents();
  if (SUCCEEDED(hr)) {
    m_device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (m_device == INVALID_HANDLE_VALUE) hr = OLE_E_NOCONNECTION;
  }
  if (SUCCEEDED(hr)) MeasureSpeed();
  if (FAILED(hr)) Close();
  return hr;
}

void CTdftUsbSocket::ReadSettings() {
  m_maxBulkInSize = ReadSocketSetting(u"MaxBulkInSize", kDefaultMaxBulkSize);
  m_maxBulkOutSize = ReadSocketSetting(u"MaxBulkOutSize", kDefaultMaxBulkSize);
  m_waitBulkTimeoutMs = ReadSocketSetting(u"WaitBulkTimeout", kDefaultWaitBulkTimeoutMs);
  m_cancelDelayMs = ReadSocketSetting(u"CancelDelayTime", kDefaultCancelDelayMs);
  if (m_maxBulkInSize < 1) m_maxBulkInSize = kDefaultMaxBulkSize;
  if (m_maxBulkOutSize < 1) m_maxBulkOutSize = kDefaultMaxBulkSize;
}

HRESULT CTdftUsbSocket::CreateEvents() {
  for (OVERLAPPED* record : {&m_ioControlRecord, &m_readRecord, &m_writeRecord}) {
    record->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (record->hEvent == nullptr) return E_OUTOFMEMORY;
  }
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return m_stopEvent == nullptr ? E_OUTOFMEMORY : S_OK;
}

void CTdftUsbSocket::MeasureSpeed() {
  ULONG speed = 1;
  if (FAILED(IoControl(IOCTL_TDBUS_GET_USB_SPEED, nullptr, 0, &speed, sizeof(speed)))) return;
  static const ULONG kSpeeds[] = {12, 480, 5000};
  if (speed < sizeof(kSpeeds) / sizeof(kSpeeds[0])) m_speedMbps = kSpeeds[speed];
}

void CTdftUsbSocket::Close() {
  Stop();
  if (m_window != nullptr) {
    m_window->UnregisterCallback(WM_DEVICECHANGE, static_cast<IKQ_WindowCallback*>(this));
    m_window->Release();
    m_window = nullptr;
  }
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
  m_device = INVALID_HANDLE_VALUE;
  for (HANDLE* event : {&m_ioControlRecord.hEvent, &m_readRecord.hEvent, &m_writeRecord.hEvent, &m_stopEvent}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}

ULONG CTdftUsbSocket::GetSpeed() { return m_speedMbps; }

HRESULT CTdftUsbSocket::Start(ITdftSocketCallback* callback, BYTE startReader) {
  EnterCriticalSection(&m_stateLock);
  InterlockedExchange(&m_firstWriteDone, 0);
  m_callback = callback;
  HRESULT hr = S_OK;
  if (callback == nullptr) {
    hr = E_INVALIDARG;
  } else if (IsSet(m_broken) || m_device == INVALID_HANDLE_VALUE) {
    hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    InterlockedExchange(&m_running, 1);
    if (startReader && m_reader != nullptr && WaitForSingleObject(m_reader, 0) == WAIT_OBJECT_0) {
      CloseHandle(m_reader);  // a reader that ended on its own
      m_reader = nullptr;
    }
    if (startReader && m_reader == nullptr) {
      ResetEvent(m_stopEvent);
      m_reader = KqCreateThread(ReaderThread, this, &m_readerId);
      if (m_reader == nullptr) hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) WatchRemoval();
  LeaveCriticalSection(&m_stateLock);
  if (hr == E_OUTOFMEMORY) Stop();
  return hr;
}

void CTdftUsbSocket::WatchRemoval() {
  if (m_window == nullptr) {
    m_window = tdft::LibraryWindow();
    if (m_window == nullptr) return;
    if (FAILED(m_window->RegisterCallback(WM_DEVICECHANGE, static_cast<IKQ_WindowCallback*>(this)))) {
      m_window->Release();
      m_window = nullptr;
      return;
    }
  }
  if (m_notification != nullptr || m_window->GetHwnd() == nullptr) return;
  DEV_BROADCAST_HANDLE filter = {};
  filter.dbch_size = sizeof(filter);
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = m_device;
  m_notification = RegisterDeviceNotificationW(m_window->GetHwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// The registration is ended and the reader waited for outside the state lock: a removal being
// delivered, or the reader, may be waiting for that lock to read the callback. The reader is not
// waited for on its own thread (its last reference may end the transport there).
HRESULT CTdftUsbSocket::Stop() {
  EnterCriticalSection(&m_stateLock);
  InterlockedExchange(&m_running, 0);
  m_callback = nullptr;
  HDEVNOTIFY notification = m_notification;
  m_notification = nullptr;
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  HANDLE reader = m_reader;
  const DWORD readerId = m_readerId;
  m_reader = nullptr;
  m_readerId = 0;
  LeaveCriticalSection(&m_stateLock);
  if (notification != nullptr) UnregisterDeviceNotification(notification);
  if (reader != nullptr) {
    if (readerId != GetCurrentThreadId()) WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
  }
  return S_OK;
}

HRESULT CTdftUsbSocket::IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) {
  AddRef();
  HRESULT hr = E_FAIL;
  EnterCriticalSection(&m_ioControlLock);
  if (m_device != INVALID_HANDLE_VALUE) {
    DWORD returned = 0;
    const BOOL done = DeviceIoControl(m_device, code, in, inSize, out, outSize, &returned, &m_ioControlRecord);
    if (done || GetLastError() == ERROR_IO_PENDING) {
      HANDLE waits[2] = {m_stopEvent, m_ioControlRecord.hEvent};
      const DWORD woke = done ? WAIT_OBJECT_0 + 1 : WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 + 1) {
        // A request that completed with a failure is one.
        hr = GetOverlappedResult(m_device, &m_ioControlRecord, &returned, TRUE) ? S_OK : E_FAIL;
      } else {
        Cancel(&m_ioControlRecord);
      }
    }
  }
  LeaveCriticalSection(&m_ioControlLock);
  Release();
  return hr;
}

bool CTdftUsbSocket::Moving() const { return IsSet(m_running) && !IsSet(m_broken); }

bool CTdftUsbSocket::CanTransfer(const void* buffer, ULONG count) const {
  return buffer != nullptr && count != 0 && Moving() && m_device != INVALID_HANDLE_VALUE;
}

ULONG CTdftUsbSocket::RawRead(void* buffer, ULONG count, DWORD timeoutMs) {
  if (!CanTransfer(buffer, count)) return 0;
  DWORD moved = 0;
  if (!ReadFile(m_device, buffer, count, &moved, &m_readRecord) && GetLastError() != ERROR_IO_PENDING) {
    InterlockedExchange(&m_broken, 1);
    return 0;
  }
  return AwaitTransfer(&m_readRecord, count, timeoutMs);
}

ULONG CTdftUsbSocket::RawWrite(const void* buffer, ULONG count) {
  if (!CanTransfer(buffer, count)) return 0;
  DWORD moved = 0;
  if (!WriteFile(m_device, buffer, count, &moved, &m_writeRecord) && GetLastError() != ERROR_IO_PENDING) {
    InterlockedExchange(&m_broken, 1);
    return 0;
  }
  const DWORD timeoutMs = IsSet(m_firstWriteDone) ? static_cast<DWORD>(m_waitBulkTimeoutMs) : INFINITE;
  const ULONG result = AwaitTransfer(&m_writeRecord, count, timeoutMs);
  InterlockedExchange(&m_firstWriteDone, 1);
  return result;
}

ULONG CTdftUsbSocket::AwaitTransfer(OVERLAPPED* record, ULONG count, DWORD timeoutMs) {
  HANDLE waits[2] = {m_stopEvent, record->hEvent};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
  if (woke == WAIT_OBJECT_0 + 1) {
    DWORD moved = 0;
    if (!GetOverlappedResult(m_device, record, &moved, TRUE)) moved = 0;
    if (moved != count) InterlockedExchange(&m_broken, 1);
    return moved;
  }
  if (woke == WAIT_OBJECT_0) {
    InterlockedExchange(&m_running, 0);
  } else if (woke == WAIT_TIMEOUT) {
    InterlockedExchange(&m_broken, 1);
  }
  Cancel(record);
  return 0;
}

// The transfer gets a moment to end on its own before it is cancelled; either way it has ended
// when this returns, so that its record and buffer can be used again.
void CTdftUsbSocket::Cancel(OVERLAPPED* record) {
  if (WaitForSingleObject(record->hEvent, static_cast<DWORD>(m_cancelDelayMs)) != WAIT_OBJECT_0) {
    if (CancelIoExFunction cancelEx = CancelIoExEntry()) {
      cancelEx(m_device, record);
    } else {
      CancelIo(m_device);
    }
  }
  DWORD moved = 0;
  GetOverlappedResult(m_device, record, &moved, TRUE);
}

ULONG CTdftUsbSocket::Write(const void* data, ULONG length) {
  return MoveAll(const_cast<void*>(data), length, true);
}

ULONG CTdftUsbSocket::Read(void* buffer, ULONG length) { return MoveAll(buffer, length, false); }

// The whole length in pieces of at most the direction's largest transfer; anything less breaks
// the transport and moves nothing.
ULONG CTdftUsbSocket::MoveAll(void* buffer, ULONG length, bool write) {
  if (buffer == nullptr || length == 0 || !Moving()) return 0;
  AddRef();
  BYTE* bytes = static_cast<BYTE*>(buffer);
  const ULONG largest = static_cast<ULONG>(write ? m_maxBulkOutSize : m_maxBulkInSize);
  CRITICAL_SECTION* lock = write ? &m_writeLock : &m_readLock;
  ULONG total = 0;
  EnterCriticalSection(lock);
  while (total < length) {
    const ULONG piece = length - total < largest ? length - total : largest;
    const ULONG moved = write ? RawWrite(bytes + total, piece)
                              : RawRead(bytes + total, piece, static_cast<DWORD>(m_waitBulkTimeoutMs));
    total += moved;
    if (moved != piece) break;
  }
  LeaveCriticalSection(lock);
  if (total != length) {
    InterlockedExchange(&m_running, 0);
    ReportBroken();
    total = 0;
  }
  Release();
  return total;
}

// The reader holds a reference only while it delivers a unit: a last release from elsewhere
// while it waits for the far end then ends the transport (its destruction stops the reader and
// waits for it) instead of leaving it alive with its read pending for ever.
DWORD WINAPI CTdftUsbSocket::ReaderThread(LPVOID parameter) {
  auto* self = static_cast<CTdftUsbSocket*>(parameter);
  while (self->ReadUnit()) {
    self->AddRef();
    const bool more = self->DeliverUnit();
    // The last reference may go here: then the transport is gone and the thread only ends.
    if (self->Release() == 0 || !more) break;
  }
  return 0;
}

bool CTdftUsbSocket::ReadUnit() {
  for (ULONG i = 0; i < 4 && i < m_unitSize; ++i) static_cast<BYTE*>(m_unitBuffer)[i] = 0;
  EnterCriticalSection(&m_readLock);
  const ULONG moved = RawRead(m_unitBuffer, m_unitSize, INFINITE);
  LeaveCriticalSection(&m_readLock);
  if (moved == m_unitSize) return true;
  // A unit read that failed while the transport ran is a lost link; a stop ends it quietly.
  if (InterlockedExchange(&m_running, 0) != 0) ReportBroken();
  return false;
}

bool CTdftUsbSocket::DeliverUnit() {
  ITdftSocketCallback* callback = Callback();
  if (callback == nullptr) return false;
  const HRESULT hr = callback->OnData(this, m_unitBuffer, m_unitSize);
  return SUCCEEDED(hr) && IsSet(m_running);
}

ITdftSocketCallback* CTdftUsbSocket::Callback() {
  EnterCriticalSection(&m_stateLock);
  ITdftSocketCallback* callback = IsBeingDestroyed() ? nullptr : m_callback;
  LeaveCriticalSection(&m_stateLock);
  return callback;
}

void CTdftUsbSocket::ReportBroken() {
  if (InterlockedExchange(&m_brokenReported, 1) != 0) return;
  ITdftSocketCallback* callback = Callback();
  if (callback == nullptr) return;
  AddRef();
  callback->OnBroken(this);
  Release();
}

HRESULT CTdftUsbSocket::OnMessage(IKQ_Window*, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DEVICECHANGE || (wParam != DBT_DEVICEQUERYREMOVE && wParam != DBT_DEVICEREMOVECOMPLETE)) return S_OK;
  const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(lParam);
  if (broadcast == nullptr || broadcast->dbch_devicetype != DBT_DEVTYP_HANDLE) return S_OK;
  if (m_device == INVALID_HANDLE_VALUE || broadcast->dbch_handle != m_device) return S_OK;
  InterlockedExchange(&m_running, 0);
  ReportBroken();
  return S_OK;
}
