// The device transport: one data channel of the link device ("<interface path>\DmaSet<n>"),
// opened for overlapped I/O. A reader thread delivers each 1024-byte unit that starts a packet;
// Read pulls the rest of a packet and Write sends whole packets, each in pieces of at most the
// configured size ("socket" section of the settings file).
//
// A transfer that moves less than asked, fails or times out marks the transport broken: it moves
// nothing afterwards and cannot be started again. The link hears OnBroken once per transport:
// for a short or failed write or read, a unit read that fails while running, and the device's
// removal (query-remove or remove-complete for this handle, through the library's window).
// A transfer that is stopped, timed out or cancelled has ended before its call returns, so that
// its buffer and overlapped record are free again.
#pragma once

#include <windows.h>
#include <dbt.h>

#include "kq_window.h"
#include "tdbus_ioctl.h"
#include "tdft_socket.h"

class CTdftUsbSocket : public KQC_Unknown, public ITdftSocket, public IKQ_WindowCallback {
 public:
  static constexpr ULONG kDefaultSpeedMbps = 480;
  static constexpr LONG kDefaultMaxBulkSize = 0x40000000;
  static constexpr LONG kDefaultWaitBulkTimeoutMs = 20000;
  static constexpr LONG kDefaultCancelDelayMs = 250;

  // Opens the channel at `path` with `unitBuffer` (1024 bytes) for the units. E_INVALIDARG for a
  // null out pointer, a null or empty path or a null buffer; E_OUTOFMEMORY; OLE_E_NOCONNECTION
  // when the device cannot be opened.
  static HRESULT Create(ITdftSocket** socket, IUnknown* outer, const WCHAR* path, void* unitBuffer);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ULONG STDMETHODCALLTYPE GetSpeed() override;
  HRESULT STDMETHODCALLTYPE Start(ITdftSocketCallback* callback, BYTE startReader) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) override;
  ULONG STDMETHODCALLTYPE Write(const void* data, ULONG length) override;
  ULONG STDMETHODCALLTYPE Read(void* buffer, ULONG length) override;

  HRESULT STDMETHODCALLTYPE OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam) override;

 private:
  explicit CTdftUsbSocket(IUnknown* outer);
  ~CTdftUsbSocket() override;

  HRESULT Open(const WCHAR* path, void* unitBuffer, ULONG unitSize);
  void ReadSettings();
  HRESULT CreateEvents();
  void MeasureSpeed();
  void Close();
  void WatchRemoval();
  void UnregisterNotification();

  ULONG RawRead(void* buffer, ULONG count, DWORD timeoutMs);
  ULONG RawWrite(const void* buffer, ULONG count);
  bool CanTransfer(const void* buffer, ULONG count) const;
  ULONG MoveAll(void* buffer, ULONG length, bool write);
  // Waits for the transfer issued with `record`; its byte count, or 0.
  ULONG AwaitTransfer(OVERLAPPED* record, ULONG count, DWORD timeoutMs);
  void Cancel(OVERLAPPED* record);
  bool Moving() const;

  static DWORD WINAPI ReaderThread(LPVOID parameter);
  // One unit read into the unit buffer; false when the reader ends.
  bool ReadUnit();
  // The unit handed to the link; false when the reader ends.
  bool DeliverUnit();

  ITdftSocketCallback* Callback();
  // The first break of this transport reaches the link; later ones are ignored.
  void ReportBroken();

  CRITICAL_SECTION m_readLock;
  CRITICAL_SECTION m_writeLock;
  CRITICAL_SECTION m_ioControlLock;
  CRITICAL_SECTION m_stateLock;
  ITdftSocketCallback* m_callback = nullptr;
  HANDLE m_device = INVALID_HANDLE_VALUE;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_reader = nullptr;
  DWORD m_readerId = 0;
  HDEVNOTIFY m_notification = nullptr;
  IKQ_Window* m_window = nullptr;
  void* m_unitBuffer = nullptr;
  ULONG m_unitSize = 0;
  LONG m_maxBulkInSize = kDefaultMaxBulkSize;
  LONG m_maxBulkOutSize = kDefaultMaxBulkSize;
  LONG m_waitBulkTimeoutMs = kDefaultWaitBulkTimeoutMs;
  LONG m_cancelDelayMs = kDefaultCancelDelayMs;
  ULONG m_speedMbps = kDefaultSpeedMbps;
  OVERLAPPED m_ioControlRecord = {};
  OVERLAPPED m_readRecord = {};
  OVERLAPPED m_writeRecord = {};
  volatile LONG m_running = 0;
  volatile LONG m_broken = 0;
  volatile LONG m_firstWriteDone = 0;
  volatile LONG m_brokenReported = 0;
};
