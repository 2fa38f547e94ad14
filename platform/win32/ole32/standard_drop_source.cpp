#include "standard_drop_source.h"

#include <atomic>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../user32/input_types.h"

namespace platform::win32::ole32 {
namespace {

class StandardDropSource final : public ComObject<IDropSource, IID_IDropSource> {
 public:
  explicit StandardDropSource(DWORD button) : button_(static_cast<DWORD>(button)) {}

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override {
    DWORD other = (button_ == MK_LBUTTON ? MK_RBUTTON : MK_LBUTTON);
    if (fEscapePressed || (grfKeyState & other) != 0) return DRAGDROP_S_CANCEL;
    if ((grfKeyState & button_) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  ~StandardDropSource() = default;

  DWORD button_;
};

}  // namespace

IDropSource* CreateStandardDropSource(DWORD button) { return new StandardDropSource(button); }

}  // namespace platform::win32::ole32
