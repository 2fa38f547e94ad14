#include "standard_drop_source.h"

#include <atomic>

#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../user32/input_types.h"

namespace platform::win32::ole32 {
namespace {

class StandardDropSource final : public IDropSource {
 public:
  explicit StandardDropSource(DWORD button) : button_(static_cast<DWORD>(button)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropSource) {
      AddRef();
      *ppvObject = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override {
    DWORD other = (button_ == MK_LBUTTON ? MK_RBUTTON : MK_LBUTTON);
    if (fEscapePressed || (grfKeyState & other) != 0) return DRAGDROP_S_CANCEL;
    if ((grfKeyState & button_) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  ~StandardDropSource() = default;

  std::atomic<ULONG> references_{1};
  DWORD button_;
};

}  // namespace

IDropSource* CreateStandardDropSource(DWORD button) { return new StandardDropSource(button); }

}  // namespace platform::win32::ole32
