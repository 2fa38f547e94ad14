// A viewer's three pixel buffers, sized in pixels together: the 24-bit frame buffer of the whole
// local screen (B, G, R, rows of the frame width x 3 bytes, top-down), the JPEG decoder's output
// and the 32-bit DIB of the rectangle being painted. They only grow; growing keeps what the frame
// buffer holds. Lock order: the buffer lock, then one buffer's at a time while growing; the decode
// buffer's, then the frame buffer's while a JPEG goes in; the DIB's, then the frame buffer's
// while a rectangle goes out.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "tdap_jpeg_decoder.h"

namespace tdap {

// A rectangle of pixels: where it goes or comes from and its size.
struct TdPixelRect {
  LONG x, y, width, height;
};

// The frame's size in pixels: its rows are width x 3 bytes long.
struct TdFrameSize {
  ULONG width, height;
};

class TdFrameBuffers {
 public:
  TdFrameBuffers();
  ~TdFrameBuffers();
  TdFrameBuffers(const TdFrameBuffers&) = delete;
  TdFrameBuffers& operator=(const TdFrameBuffers&) = delete;

  // Room for `pixels` pixels in each buffer; E_OUTOFMEMORY (and the capacity unchanged) when an
  // allocation fails.
  HRESULT Grow(ULONGLONG pixels);
  ULONGLONG Capacity();

  // The frame's layout (its width and height) is the owner's; it changes only through Relayout,
  // which counts the changes. A copy made for the layout `layout` was counted in is refused once
  // another has come.
  ULONG Layout() const { return m_layout.load(); }
  // Runs `change` (the owner's frame size going from `from` to `to`) with the frame buffer held,
  // and lays the frame's rows out for the new width: the pixels within both sizes stay where they
  // are in the picture, the rest is black. Regions of the peer's new picture may have come in
  // before the owner took the size that shows it; they are kept.
  void Relayout(const TdFrameSize& from, const TdFrameSize& to, const std::function<void()>& change);

  // Rows of 24-bit pixels, `sourceStride` bytes apart, into the frame buffer at `to`; the caller
  // has checked that the source holds them and that `to` lies within the frame of `layout`.
  // False (nothing copied) when the layout has changed since.
  bool CopyIn(const BYTE* source, ULONG sourceStride, const TdPixelRect& to, ULONG frameWidth, ULONG layout);
  // Decodes `data` and, when the image is exactly `to`'s size, copies it in; the decoder's
  // result, kJpegBadRequest for an image of another size, or kLayoutChanged.
  static constexpr int kLayoutChanged = 1;
  int DecodeIn(const BYTE* data, ULONG length, const TdPixelRect& to, LONG fullWidth, LONG fullHeight,
               ULONG frameWidth, ULONG layout);
  void Clear();
  // Converts `from` of the frame to 32-bit B, G, R, 0 rows packed in the DIB buffer and hands
  // them to `paint` with the DIB buffer still held.
  bool PaintOut(const TdPixelRect& from, ULONG frameWidth, const std::function<bool(const BYTE* dib)>& paint);

 private:
  void CopyInLocked(const BYTE* source, ULONG sourceStride, const TdPixelRect& to, ULONG frameWidth);
  void ReflowLocked(const TdFrameSize& from, const TdFrameSize& to);

  CRITICAL_SECTION m_bufferLock, m_frameLock, m_decodeLock, m_dibLock;
  BYTE* m_frame = nullptr;
  BYTE* m_decode = nullptr;
  BYTE* m_dib = nullptr;
  // Read without the buffer lock: it is raised only once all three buffers hold that much.
  std::atomic<ULONGLONG> m_capacity{0};
  std::atomic<ULONG> m_layout{0};
};

}  // namespace tdap
