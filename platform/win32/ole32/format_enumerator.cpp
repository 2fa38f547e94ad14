#include "format_enumerator.h"

#include <atomic>
#include <memory>
#include <new>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"

namespace platform::win32::ole32 {
namespace {

class FormatEnumerator final : public ComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  FormatEnumerator(std::shared_ptr<const std::vector<FORMATETC>> formats, size_t next)
      : formats_(std::move(formats)), next_(next) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < celt && next_ < formats_->size()) rgelt[fetched++] = (*formats_)[next_++];
    if (pceltFetched != nullptr) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    size_t left = formats_->size() - next_;
    bool all = celt <= left;
    next_ += all ? celt : left;
    return all ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** ppenum) override {
    if (ppenum == nullptr) return E_INVALIDARG;
    *ppenum = new (std::nothrow) FormatEnumerator(formats_, next_);
    return *ppenum != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~FormatEnumerator() = default;

  std::shared_ptr<const std::vector<FORMATETC>> formats_;
  size_t next_;
};

}  // namespace

HRESULT CreateFormatEnumerator(const std::vector<FORMATETC>& formats, IEnumFORMATETC** enumerator) {
  if (enumerator == nullptr) return E_INVALIDARG;
  *enumerator = nullptr;
  try {
    auto copy = std::make_shared<std::vector<FORMATETC>>(formats);
    for (FORMATETC& format : *copy) format.ptd = nullptr;
    *enumerator = new FormatEnumerator(std::move(copy), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace platform::win32::ole32
