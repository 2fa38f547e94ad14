// The slave graphic's reader of the bus driver's "TDgt" messages on data channel 0: modes, power
// states and frame regions handed to the viewer of the display they name. A frame update's
// payload is always taken off the channel whole, kept or not, so the stream stays in step: one
// the reader does not keep (no viewer, longer than any frame of that display can be, no memory)
// is read in pieces and dropped. A payload may be as long as the bus driver's JPEG staging
// (10 MiB) or the raw pixels of the display's largest listed mode, whichever is more.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

#include "tdap_socket.h"
#include "tdap_virtual_display.h"
#include "tdbus_ioctl.h"

namespace tdap {

constexpr ULONGLONG kJpegStagingBytes = 10ull << 20;

// What the reader asks of its owner, on the channel's receive thread.
class TdFrameViewers {
 public:
  // The viewer of `displayId` with one reference and the modes it was announced with; null when
  // there is none.
  virtual ITandorVirtualDisplay* ViewerFor(ULONG displayId, std::vector<TDBUS_DISPLAY_MODE>* modes) = 0;

 protected:
  ~TdFrameViewers() = default;
};

// The most payload bytes a frame update of a display announced with `modes` may carry.
ULONGLONG PayloadLimitFor(const std::vector<TDBUS_DISPLAY_MODE>& modes);

class TdFrameReader final : public ITandorSocketCallback {
 public:
  explicit TdFrameReader(TdFrameViewers* viewers) : m_viewers(viewers) {}
  ~TdFrameReader();
  TdFrameReader(const TdFrameReader&) = delete;
  TdFrameReader& operator=(const TdFrameReader&) = delete;

  // Opens "DmaSet0" of the link device at `devicePath` and starts reading it.
  HRESULT Start(const WCHAR* devicePath, ULONG receiveChunk, ULONG sendChunk);
  // Opens the channel afresh: the driver refuses the frame channel while this computer sends
  // frames (link mode 1), and a refused read ends a channel for good. Call it once the driver's
  // mode allows reading, neither on the reader's thread nor holding a lock that ViewerFor takes
  // (the old channel's thread is waited for). After Stop it opens nothing.
  HRESULT Reopen();
  // Ends the reading for good; the channel is closed.
  void Stop();

  void STDMETHODCALLTYPE ReservedFirst() override {}
  void STDMETHODCALLTYPE OnClose(ITandorSocket*) override {}
  HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket* channel, const void* data, ULONG size) override;
  void STDMETHODCALLTYPE ReservedLast() override {}

 private:
  void ReadModeSet(const BYTE* message);
  void ReadPower(const BYTE* message);
  void ReadFrameUpdate(ITandorSocket* channel, const BYTE* message);
  HRESULT Open();
  void Close();
  bool HavePayloadRoom(ULONGLONG bytes);
  void Discard(ITandorSocket* channel, ULONGLONG bytes);

  TdFrameViewers* m_viewers;
  std::mutex m_openLock;  // Start, Reopen and Stop
  bool m_stopped = false;
  ITandorSocket* m_channel = nullptr;
  std::vector<WCHAR> m_devicePath;
  ULONG m_receiveChunk = 0, m_sendChunk = 0;
  BYTE m_message[1024] = {};
  BYTE* m_payload = nullptr;
  ULONGLONG m_payloadCapacity = 0;
  std::vector<BYTE> m_piece;  // where a dropped payload goes, piece by piece
};

}  // namespace tdap
