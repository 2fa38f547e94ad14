#include "tdap_frame_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tdap_frame_message.h"

namespace tdap {
namespace {

constexpr ULONG kDiscardPiece = 64 * 1024;
constexpr ULONGLONG kRawBytesPerPixel = 3;
constexpr USHORT kFallbackRefresh = 60;

class ViewerHold {
 public:
  ViewerHold(TdFrameViewers* viewers, ULONG displayId, std::vector<TDBUS_DISPLAY_MODE>* modes)
      : m_viewer(viewers->ViewerFor(displayId, modes)) {}
  ~ViewerHold() {
    if (m_viewer != nullptr) m_viewer->Release();
  }
  ViewerHold(const ViewerHold&) = delete;
  ViewerHold& operator=(const ViewerHold&) = delete;
  ITandorVirtualDisplay* operator->() const { return m_viewer; }
  explicit operator bool() const { return m_viewer != nullptr; }

 private:
  ITandorVirtualDisplay* m_viewer;
};

// The bus driver sends the pitch where a refresh rate would be: the rate is that of the listed
// mode of the same size.
USHORT RefreshOfListed(const std::vector<TDBUS_DISPLAY_MODE>& modes, USHORT width, USHORT height) {
  for (const TDBUS_DISPLAY_MODE& mode : modes) {
    if (mode.Width == width && mode.Height == height && mode.Frequency != 0) return mode.Frequency;
  }
  return kFallbackRefresh;
}

}  // namespace

ULONGLONG PayloadLimitFor(const std::vector<TDBUS_DISPLAY_MODE>& modes) {
  ULONGLONG limit = kJpegStagingBytes;
  for (const TDBUS_DISPLAY_MODE& mode : modes) {
    const ULONGLONG raw = static_cast<ULONGLONG>(mode.Width) * mode.Height * kRawBytesPerPixel;
    if (raw > limit) limit = raw;
  }
  return limit;
}

TdFrameReader::~TdFrameReader() {
  Stop();
  std::free(m_payload);
}

HRESULT TdFrameReader::Start(const WCHAR* devicePath, ULONG receiveChunk, ULONG sendChunk) {
  std::lock_guard hold(m_openLock);
  if (m_channel != nullptr || m_stopped) return S_OK;
  if (devicePath == nullptr) return E_INVALIDARG;
  try {
    m_piece.resize(kDiscardPiece);
    m_devicePath.assign(devicePath, devicePath + std::char_traits<WCHAR>::length(devicePath) + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_receiveChunk = receiveChunk;
  m_sendChunk = sendChunk;
  return Open();
}

// Whether the old channel's reading has ended cannot be told for sure (its thread may still be on
// its way out of a refused read), so it is always replaced.
HRESULT TdFrameReader::Reopen() {
  std::lock_guard hold(m_openLock);
  if (m_stopped || m_devicePath.empty()) return E_FAIL;
  Close();
  return Open();
}

HRESULT TdFrameReader::Open() {
  HRESULT hr = CreateTandorSocket(&m_channel, nullptr, m_devicePath.data(), u"DmaSet0", m_message, m_receiveChunk,
                                  m_sendChunk, kTdgtHeaderSize);
  if (FAILED(hr)) return hr;
  hr = m_channel->Start(this, true);
  if (FAILED(hr)) Close();
  return hr;
}

void TdFrameReader::Stop() {
  std::lock_guard hold(m_openLock);
  m_stopped = true;
  Close();
}

void TdFrameReader::Close() {
  if (m_channel == nullptr) return;
  m_channel->Stop();
  m_channel->Release();
  m_channel = nullptr;
}

HRESULT STDMETHODCALLTYPE TdFrameReader::OnReceive(ITandorSocket* channel, const void* data, ULONG size) {
  if (data == nullptr || size < kTdgtHeaderSize) return E_FAIL;
  const BYTE* message = static_cast<const BYTE*>(data);
  if (ReadU32(message) != kTdgtMagicValue) return S_OK;
  switch (ReadU16(message + kTdgtTypeAt)) {
    case kTdgtModeSet:
      ReadModeSet(message);
      break;
    case kTdgtDisplayPower:
      ReadPower(message);
      break;
    case kTdgtFrameUpdate:
      ReadFrameUpdate(channel, message);
      break;
    default:
      break;
  }
  return S_OK;
}

void TdFrameReader::ReadModeSet(const BYTE* message) {
  std::vector<TDBUS_DISPLAY_MODE> modes;
  ViewerHold viewer(m_viewers, ReadU32(message + kTdgtDisplayIdAt), &modes);
  if (!viewer) return;
  BYTE block[9];
  std::memcpy(block, message + kTdgtModeAt, 6);
  const USHORT refresh = RefreshOfListed(modes, ReadU16(block), ReadU16(block + 2));
  block[6] = static_cast<BYTE>(refresh);
  block[7] = static_cast<BYTE>(refresh >> 8);
  block[8] = PeerRotationOf(message[kTdgtModeRotationAt]);
  viewer->SetMode(block);
}

void TdFrameReader::ReadPower(const BYTE* message) {
  ViewerHold viewer(m_viewers, ReadU32(message + kTdgtDisplayIdAt), nullptr);
  if (viewer) viewer->Enable(message[kTdgtPowerOnAt] != 0);
}

void TdFrameReader::ReadFrameUpdate(ITandorSocket* channel, const BYTE* message) {
  const ULONG length = ReadU32(message + kTdgtPayloadLengthAt);
  if (length == 0) return;
  const ULONGLONG onChannel = PayloadOnChannel(length);
  std::vector<TDBUS_DISPLAY_MODE> modes;
  ViewerHold viewer(m_viewers, ReadU32(message + kTdgtDisplayIdAt), &modes);
  if (!viewer || length > PayloadLimitFor(modes) || onChannel > 0xFFFFFFFFull || !HavePayloadRoom(onChannel)) {
    Discard(channel, onChannel);
    return;
  }
  if (channel->Receive(m_payload, static_cast<ULONG>(onChannel)) != onChannel) return;
  viewer->UpdateRegion(message + kTdgtRegionAt, m_payload);
}

bool TdFrameReader::HavePayloadRoom(ULONGLONG bytes) {
  if (bytes <= m_payloadCapacity) return true;
  if (bytes > SIZE_MAX) return false;
  void* grown = std::malloc(static_cast<size_t>(bytes));
  if (grown == nullptr) return false;
  std::free(m_payload);
  m_payload = static_cast<BYTE*>(grown);
  m_payloadCapacity = bytes;
  return true;
}

// A failed read has ended the channel for good: nothing is left to keep in step with.
void TdFrameReader::Discard(ITandorSocket* channel, ULONGLONG bytes) {
  while (bytes > 0) {
    const ULONG piece = bytes < kDiscardPiece ? static_cast<ULONG>(bytes) : kDiscardPiece;
    if (channel->Receive(m_piece.data(), piece) != piece) return;
    bytes -= piece;
  }
}

}  // namespace tdap
