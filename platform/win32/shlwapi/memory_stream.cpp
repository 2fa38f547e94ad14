#include "memory_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"

namespace {

// The stream's size never grows past what a ULONG-sized read or write could address in steps,
// and a vector can hold.
constexpr ULONGLONG kLargestStream = 1ull << 31;

class MemoryStream final : public ComObject<IStream, IID_ISequentialStream, IID_IStream> {
 public:
  MemoryStream(const BYTE* bytes, UINT count) : bytes_(bytes, bytes + count) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(lock_);
    ULONGLONG left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(cb, left));
    if (count != 0) std::memcpy(pv, bytes_.data() + position_, count);
    position_ += count;
    if (pcbRead != nullptr) *pcbRead = count;
    return count == cb ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(lock_);
    ULONGLONG end = position_ + cb;
    if (end > kLargestStream) return E_OUTOFMEMORY;
    try {
      if (end > bytes_.size()) bytes_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (cb != 0) std::memcpy(bytes_.data() + position_, pv, cb);
    position_ = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard<std::mutex> guard(lock_);
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_SET) base = 0;
    else if (dwOrigin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position_);
    else if (dwOrigin == STREAM_SEEK_END) base = static_cast<LONGLONG>(bytes_.size());
    else return STG_E_INVALIDFUNCTION;
    LONGLONG move = dlibMove.QuadPart;
    bool overflows = move > 0 ? base > std::numeric_limits<LONGLONG>::max() - move : false;
    if (overflows || base + move < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(base + move);
    if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (libNewSize.QuadPart > kLargestStream) return E_OUTOFMEMORY;
    try {
      bytes_.resize(static_cast<size_t>(libNewSize.QuadPart));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pstm == nullptr) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> taken;
    {
      std::lock_guard<std::mutex> guard(lock_);
      ULONGLONG left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
      ULONGLONG count = std::min<ULONGLONG>(cb.QuadPart, left);
      taken.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
      position_ += count;
    }
    ULONG written = 0;
    HRESULT result = pstm->Write(taken.data(), static_cast<ULONG>(taken.size()), &written);
    if (pcbRead != nullptr) pcbRead->QuadPart = taken.size();
    if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
    return result;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (ppstm != nullptr) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~MemoryStream() = default;

  std::mutex lock_;
  std::vector<BYTE> bytes_;
  ULONGLONG position_ = 0;
};

}  // namespace

extern "C" IStream* WINAPI SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
  if (pInit == nullptr) cbInit = 0;
  try {
    return new MemoryStream(pInit, cbInit);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
