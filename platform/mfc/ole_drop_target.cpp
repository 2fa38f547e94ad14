#include "ole_drop_target.h"

#include "../base/winerror.h"
#include "wnd.h"

IMPLEMENT_DYNAMIC(COleDropTarget, CCmdTarget)

// The IDropTarget registered for the window; it only counts its references.
class COleDropTarget::DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(COleDropTarget* owner) : owner_(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      AddRef();
      *ppvObject = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    return effect == nullptr ? E_INVALIDARG : owner_->Enter(data, keys, pt, effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
    return effect == nullptr ? E_INVALIDARG : owner_->Over(keys, pt, effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return owner_->Leave(); }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    return effect == nullptr ? E_INVALIDARG : owner_->Drop(data, keys, pt, effect);
  }

 private:
  COleDropTarget* owner_;
  std::atomic<ULONG> references_{0};
};

namespace {

// The answer kept within what the source allows: a move it does not allow becomes a copy.
DROPEFFECT Allowed(DROPEFFECT answer, DWORD allowed) {
  DROPEFFECT scroll = answer & DROPEFFECT_SCROLL;
  DROPEFFECT effect = answer & ~DROPEFFECT_SCROLL;
  if ((effect & allowed) != effect) effect = (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return effect | scroll;
}

}  // namespace

COleDropTarget::COleDropTarget() : dropTarget_(std::make_unique<DropTarget>(this)) {}

COleDropTarget::~COleDropTarget() {
  Revoke();
  ForgetData();
}

BOOL COleDropTarget::Register(CWnd* wnd) {
  if (wnd == nullptr || wnd->m_hWnd == nullptr) return FALSE;
  if (FAILED(RegisterDragDrop(wnd->m_hWnd, dropTarget_.get()))) return FALSE;
  m_hWnd = wnd->m_hWnd;
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (m_hWnd == nullptr) return;
  RevokeDragDrop(m_hWnd);
  m_hWnd = nullptr;
}

CPoint COleDropTarget::ClientPoint(POINTL screen) const {
  POINT point{screen.x, screen.y};
  ScreenToClient(m_hWnd, &point);
  return CPoint(point);
}

void COleDropTarget::ForgetData() { data_.Release(); }

HRESULT COleDropTarget::Enter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  if (data == nullptr) return E_INVALIDARG;
  data->AddRef();
  data_.Attach(data, TRUE);
  DWORD allowed = *effect;
  *effect = Allowed(OnDragEnter(CWnd::FromHandle(m_hWnd), &data_, keys, ClientPoint(pt)), allowed);
  return S_OK;
}

HRESULT COleDropTarget::Over(DWORD keys, POINTL pt, DWORD* effect) {
  DWORD allowed = *effect;
  *effect = Allowed(OnDragOver(CWnd::FromHandle(m_hWnd), &data_, keys, ClientPoint(pt)), allowed);
  return S_OK;
}

HRESULT COleDropTarget::Leave() {
  OnDragLeave(CWnd::FromHandle(m_hWnd));
  ForgetData();
  return S_OK;
}

HRESULT COleDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  if (data == nullptr) return E_INVALIDARG;
  data->AddRef();
  data_.Attach(data, TRUE);
  CWnd* wnd = CWnd::FromHandle(m_hWnd);
  CPoint point = ClientPoint(pt);
  DWORD allowed = *effect;
  DROPEFFECT dropDefault = Allowed(OnDragOver(wnd, &data_, keys, point), allowed) & ~DROPEFFECT_SCROLL;
  DROPEFFECT result = OnDropEx(wnd, &data_, dropDefault, allowed, point);
  if (result == static_cast<DROPEFFECT>(-1)) {
    result = dropDefault;
    if (result == DROPEFFECT_NONE) OnDragLeave(wnd);
    else if (!OnDrop(wnd, &data_, result, point)) result = DROPEFFECT_NONE;
  }
  *effect = result;
  ForgetData();
  return S_OK;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }

DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }

void COleDropTarget::OnDragLeave(CWnd*) {}

BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }

DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) {
  return static_cast<DROPEFFECT>(-1);
}
