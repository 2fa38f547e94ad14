#include "tdap_frame_buffers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tdap_lock_hold.h"

namespace tdap {
namespace {

constexpr ULONGLONG kFrameBytesPerPixel = 3;
constexpr ULONGLONG kWideBytesPerPixel = 4;

// A block of `bytes` in place of `*block`, starting with the first `kept` bytes of the old one and
// zeroed after them; false (and `*block` kept) when there is none.
bool Regrow(BYTE** block, ULONGLONG bytes, ULONGLONG kept) {
  if (bytes > SIZE_MAX) return false;
  void* fresh = std::calloc(static_cast<size_t>(bytes), 1);
  if (fresh == nullptr) return false;
  if (*block != nullptr && kept != 0) std::memcpy(fresh, *block, static_cast<size_t>(kept));
  std::free(*block);
  *block = static_cast<BYTE*>(fresh);
  return true;
}

// 24-bit B, G, R pixels to 32-bit B, G, R, 0 ones, four at a time from three little-endian words.
void WidenRow(const BYTE* pixel, LONG width, uint32_t* out) {
  LONG c = 0;
  for (; c + 4 <= width; c += 4, pixel += 12, out += 4) {
    uint32_t w0, w1, w2;
    std::memcpy(&w0, pixel, 4);
    std::memcpy(&w1, pixel + 4, 4);
    std::memcpy(&w2, pixel + 8, 4);
    out[0] = w0 & 0xFFFFFF;
    out[1] = (w0 >> 24 | w1 << 8) & 0xFFFFFF;
    out[2] = (w1 >> 16 | w2 << 16) & 0xFFFFFF;
    out[3] = w2 >> 8;
  }
  for (; c < width; ++c, pixel += 3)
    *out++ = static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 | static_cast<uint32_t>(pixel[2]) << 16;
}

}  // namespace

TdFrameBuffers::TdFrameBuffers() {
  InitializeCriticalSection(&m_bufferLock);
  InitializeCriticalSection(&m_frameLock);
  InitializeCriticalSection(&m_decodeLock);
  InitializeCriticalSection(&m_dibLock);
}

TdFrameBuffers::~TdFrameBuffers() {
  std::free(m_frame);
  std::free(m_decode);
  std::free(m_dib);
  DeleteCriticalSection(&m_dibLock);
  DeleteCriticalSection(&m_decodeLock);
  DeleteCriticalSection(&m_frameLock);
  DeleteCriticalSection(&m_bufferLock);
}

HRESULT TdFrameBuffers::Grow(ULONGLONG pixels) {
  LockHold hold(m_bufferLock);
  if (pixels <= m_capacity.load() && m_frame != nullptr) return S_OK;
  bool grown = true;
  {
    // The frame goes on showing what it holds; the other two are filled anew for each use.
    LockHold frame(m_frameLock);
    const ULONGLONG held = m_frame != nullptr ? m_capacity.load() * kFrameBytesPerPixel : 0;
    grown = Regrow(&m_frame, pixels * kFrameBytesPerPixel, held);
  }
  if (grown) {
    LockHold decode(m_decodeLock);
    grown = Regrow(&m_decode, pixels * kWideBytesPerPixel, 0);
  }
  if (grown) {
    LockHold dib(m_dibLock);
    grown = Regrow(&m_dib, pixels * kWideBytesPerPixel, 0);
  }
  if (!grown) return E_OUTOFMEMORY;
  m_capacity.store(pixels);
  return S_OK;
}

ULONGLONG TdFrameBuffers::Capacity() { return m_capacity.load(); }

bool TdFrameBuffers::CopyIn(const BYTE* source, ULONG sourceStride, const TdPixelRect& to, ULONG frameWidth,
                            ULONG layout) {
  LockHold hold(m_frameLock);
  if (m_layout.load() != layout) return false;
  CopyInLocked(source, sourceStride, to, frameWidth);
  return true;
}

void TdFrameBuffers::CopyInLocked(const BYTE* source, ULONG sourceStride, const TdPixelRect& to, ULONG frameWidth) {
  const SIZE_T frameStride = static_cast<SIZE_T>(frameWidth) * kFrameBytesPerPixel;
  const SIZE_T rowBytes = static_cast<SIZE_T>(to.width) * kFrameBytesPerPixel;
  BYTE* row = m_frame + static_cast<SIZE_T>(to.y) * frameStride + static_cast<SIZE_T>(to.x) * kFrameBytesPerPixel;
  for (LONG r = 0; r < to.height; ++r) {
    std::memcpy(row, source, rowBytes);
    row += frameStride;
    source += sourceStride;
  }
}

int TdFrameBuffers::DecodeIn(const BYTE* data, ULONG length, const TdPixelRect& to, LONG fullWidth,
                             LONG fullHeight, ULONG frameWidth, ULONG layout) {
  LockHold hold(m_decodeLock);
  const ULONGLONG capacity = m_capacity.load() * kWideBytesPerPixel;
  TdJpegDecodeRequest request{};
  request.channels = 3;
  request.data = data;
  request.dataLength = length;
  request.output = m_decode;
  request.outputCapacity = capacity > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(capacity);
  const int result = DecodeJpeg(&request);
  if (result != kJpegDecoded) return result;
  if (request.width != fullWidth || request.height != fullHeight) return kJpegBadRequest;
  return CopyIn(m_decode, request.stride, to, frameWidth, layout) ? kJpegDecoded : kLayoutChanged;
}

void TdFrameBuffers::Relayout(const TdFrameSize& from, const TdFrameSize& to, const std::function<void()>& change) {
  LockHold buffers(m_bufferLock);
  LockHold hold(m_frameLock);
  change();
  ReflowLocked(from, to);
  m_layout.fetch_add(1);
}

void TdFrameBuffers::ReflowLocked(const TdFrameSize& from, const TdFrameSize& to) {
  if (m_frame == nullptr) return;
  const SIZE_T held = static_cast<SIZE_T>(m_capacity.load() * kFrameBytesPerPixel);
  const auto bytesOf = [](const TdFrameSize& size) {
    return static_cast<ULONGLONG>(size.width) * size.height * kFrameBytesPerPixel;
  };
  if (bytesOf(from) > held || bytesOf(to) > held) {
    std::memset(m_frame, 0, held);
    return;
  }
  const SIZE_T fromStride = static_cast<SIZE_T>(from.width) * kFrameBytesPerPixel;
  const SIZE_T toStride = static_cast<SIZE_T>(to.width) * kFrameBytesPerPixel;
  const SIZE_T rowBytes = std::min(fromStride, toStride);
  const SIZE_T rows = std::min(from.height, to.height);
  // Each row moves within the block: towards its start for shorter rows, so the rows ahead are
  // read before they are written, and from the last row back for longer ones.
  const auto moveRow = [&](SIZE_T r) {
    std::memmove(m_frame + r * toStride, m_frame + r * fromStride, rowBytes);
    std::memset(m_frame + r * toStride + rowBytes, 0, toStride - rowBytes);
  };
  if (toStride <= fromStride) {
    for (SIZE_T r = 0; r < rows; ++r) moveRow(r);
  } else {
    for (SIZE_T r = rows; r-- > 0;) moveRow(r);
  }
  std::memset(m_frame + rows * toStride, 0, held - rows * toStride);
}

void TdFrameBuffers::Clear() {
  LockHold buffers(m_bufferLock);
  LockHold hold(m_frameLock);
  if (m_frame != nullptr) std::memset(m_frame, 0, static_cast<size_t>(m_capacity.load() * kFrameBytesPerPixel));
}

bool TdFrameBuffers::PaintOut(const TdPixelRect& from, ULONG frameWidth,
                              const std::function<bool(const BYTE* dib)>& paint) {
  LockHold hold(m_dibLock);
  {
    const SIZE_T frameStride = static_cast<SIZE_T>(frameWidth) * kFrameBytesPerPixel;
    LockHold frame(m_frameLock);
    const BYTE* row = m_frame + static_cast<SIZE_T>(from.y) * frameStride +
                      static_cast<SIZE_T>(from.x) * kFrameBytesPerPixel;
    uint32_t* out = reinterpret_cast<uint32_t*>(m_dib);
    for (LONG r = 0; r < from.height; ++r, row += frameStride) {
      WidenRow(row, from.width, out);
      out += from.width;
    }
  }
  return paint(m_dib);
}

}  // namespace tdap
