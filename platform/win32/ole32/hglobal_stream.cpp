#include "hglobal_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"

namespace {

// Answered only by the streams made here, so that GetHGlobalFromStream knows its own.
// {6F1D3A52-2C8E-4B7A-9E41-0D5C7B8A2F13}
constexpr GUID kIidHGlobalStream = {0x6F1D3A52, 0x2C8E, 0x4B7A, {0x9E, 0x41, 0x0D, 0x5C, 0x7B, 0x8A, 0x2F, 0x13}};

// Reads and writes are ULONG-sized, and a block past this is not something a program hands over.
constexpr ULONGLONG kLargestStream = 1ull << 31;

// The block the streams of one CreateStreamOnHGlobal share.
struct SharedBlock {
  SharedBlock(HGLOBAL block, bool deleteOnRelease) : hGlobal(block), size(GlobalSize(block)), owned(deleteOnRelease) {}
  ~SharedBlock() {
    if (owned) GlobalFree(hGlobal);
  }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Makes the block hold at least `wanted` bytes. Called with the lock held.
  bool Reserve(ULONGLONG wanted) {
    if (wanted > kLargestStream) return false;
    if (wanted <= GlobalSize(hGlobal)) return true;
    return GlobalReAlloc(hGlobal, static_cast<SIZE_T>(wanted), GMEM_MOVEABLE) != nullptr;
  }

  std::mutex lock;
  HGLOBAL hGlobal;
  ULONGLONG size;
  bool owned;
};

class HGlobalStream final : public ComObject<IStream, IID_ISequentialStream, IID_IStream, kIidHGlobalStream> {
 public:
  HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position) : block_(std::move(block)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(block_->lock);
    ULONGLONG left = position_ < block_->size ? block_->size - position_ : 0;
    ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(cb, left));
    if (count != 0) {
      auto* bytes = static_cast<const BYTE*>(GlobalLock(block_->hGlobal));
      std::memcpy(pv, bytes + position_, count);
      GlobalUnlock(block_->hGlobal);
    }
    position_ += count;
    if (pcbRead != nullptr) *pcbRead = count;
    return count == cb ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(block_->lock);
    ULONGLONG end = position_ + cb;
    if (!block_->Reserve(end)) return E_OUTOFMEMORY;
    if (cb != 0) {
      auto* bytes = static_cast<BYTE*>(GlobalLock(block_->hGlobal));
      std::memcpy(bytes + position_, pv, cb);
      GlobalUnlock(block_->hGlobal);
    }
    position_ = end;
    block_->size = std::max(block_->size, end);
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard<std::mutex> guard(block_->lock);
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_SET) base = 0;
    else if (dwOrigin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position_);
    else if (dwOrigin == STREAM_SEEK_END) base = static_cast<LONGLONG>(block_->size);
    else return STG_E_INVALIDFUNCTION;
    LONGLONG move = dlibMove.QuadPart;
    bool overflows = move > 0 && base > std::numeric_limits<LONGLONG>::max() - move;
    if (overflows || base + move < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(base + move);
    if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    std::lock_guard<std::mutex> guard(block_->lock);
    if (!block_->Reserve(libNewSize.QuadPart)) return E_OUTOFMEMORY;
    block_->size = libNewSize.QuadPart;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pstm == nullptr) return STG_E_INVALIDPOINTER;
    ULONGLONG read = 0;
    ULONGLONG written = 0;
    HRESULT result = S_OK;
    BYTE piece[16384];
    while (read < cb.QuadPart) {
      ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof(piece), cb.QuadPart - read));
      ULONG got = 0;
      Read(piece, want, &got);
      if (got == 0) break;
      read += got;
      ULONG put = 0;
      result = pstm->Write(piece, got, &put);
      written += put;
      if (FAILED(result) || put != got) break;
    }
    if (pcbRead != nullptr) pcbRead->QuadPart = read;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
    return FAILED(result) ? result : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(block_->lock);
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = block_->size;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(block_->lock);
    *ppstm = new (std::nothrow) HGlobalStream(block_, position_);
    return *ppstm != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HGLOBAL Block() const { return block_->hGlobal; }

 private:
  ~HGlobalStream() = default;

  std::shared_ptr<SharedBlock> block_;
  ULONGLONG position_;
};

}  // namespace

extern "C" HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (ppstm == nullptr) return E_INVALIDARG;
  *ppstm = nullptr;
  bool made = hGlobal == nullptr;
  if (made) hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
  if (hGlobal == nullptr) return E_OUTOFMEMORY;
  try {
    auto block = std::make_shared<SharedBlock>(hGlobal, fDeleteOnRelease != FALSE);
    *ppstm = new HGlobalStream(std::move(block), 0);
  } catch (const std::bad_alloc&) {
    if (made) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

extern "C" HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (phglobal == nullptr) return E_INVALIDARG;
  *phglobal = nullptr;
  if (pstm == nullptr) return E_INVALIDARG;
  void* own = nullptr;
  if (FAILED(pstm->QueryInterface(kIidHGlobalStream, &own))) return E_INVALIDARG;
  auto* stream = static_cast<HGlobalStream*>(static_cast<IStream*>(own));
  *phglobal = stream->Block();
  stream->Release();
  return S_OK;
}
