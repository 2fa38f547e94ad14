#include "remote_drop_target.h"

#include <new>

#include "../../base/com_object.h"
#include "../../base/guid.h"
#include "../../base/winerror.h"
#include "../user32/window_properties.h"
#include "drop_targets.h"
#include "remote_data_object.h"

namespace platform::win32::ole32 {
namespace {

// The property of a window with a registered target: the channel window that serves it.
constexpr const WCHAR* kTargetChannelProperty = u"OleDropTargetChannel";

// Another program's target, each call run on the thread that registered it.
class RemoteDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  RemoteDropTarget(HWND channel, HWND window) : channel_(channel), window_(window) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    return CallWithData(ChannelCallKind::DragEnter, pDataObj, grfKeyState, pt, pdwEffect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    if (pdwEffect == nullptr) return E_INVALIDARG;
    return CallWithEffect(DragCall(ChannelCallKind::DragOver, grfKeyState, pt, *pdwEffect), pdwEffect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    return CallOverChannel(channel_, DragCall(ChannelCallKind::DragLeave, 0, POINTL{}, 0), nullptr);
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    return CallWithData(ChannelCallKind::Drop, pDataObj, grfKeyState, pt, pdwEffect);
  }

 private:
  ~RemoteDropTarget() override = default;

  ChannelCall DragCall(ChannelCallKind kind, DWORD keys, POINTL pt, DWORD effect) const {
    ChannelCall call;
    call.kind = static_cast<uint32_t>(kind);
    call.keys = keys;
    call.window = reinterpret_cast<uint64_t>(window_);
    call.x = pt.x;
    call.y = pt.y;
    call.effect = effect;
    return call;
  }

  HRESULT CallWithEffect(const ChannelCall& call, DWORD* effect) {
    ChannelAnswer answer;
    HRESULT result = CallOverChannel(channel_, call, &answer);
    *effect = SUCCEEDED(result) ? answer.effect : DROPEFFECT_NONE;
    return result;
  }

  // The data object is lent with the call; the target's side gives it back when it is done.
  HRESULT CallWithData(ChannelCallKind kind, IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    if (data == nullptr || effect == nullptr) return E_INVALIDARG;
    ChannelCall call = DragCall(kind, keys, pt, *effect);
    call.object = LendDataObject(data);
    if (call.object == 0) return E_OUTOFMEMORY;
    HRESULT result = CallWithEffect(call, effect);
    // A call that failed may not have reached the target at all: the loan is taken back (a
    // target that did get it and still holds it finds it gone).
    if (FAILED(result)) RevokeDataObject(call.object);
    return result;
  }

  HWND channel_;
  HWND window_;
};

// The target registered for `window` on the thread of `self`, with a reference; null otherwise.
IDropTarget* TargetServedBy(HWND window, HWND self) {
  if (GetPropW(window, kTargetChannelProperty) != static_cast<HANDLE>(self)) return nullptr;
  return RegisteredDropTarget(window);
}

}  // namespace

void PublishDropTarget(HWND window) {
  if (HWND channel = ThreadChannelWindow()) SetPropW(window, kTargetChannelProperty, static_cast<HANDLE>(channel));
}

void WithdrawDropTarget(HWND window) { RemovePropW(window, kTargetChannelProperty); }

IDropTarget* RemoteDropTargetFor(HWND window) {
  HWND channel = static_cast<HWND>(GetPropW(window, kTargetChannelProperty));
  if (channel == nullptr || !IsOtherProgramsWindow(channel)) return nullptr;
  return new (std::nothrow) RemoteDropTarget(channel, window);
}

HRESULT ServeDropTargetCall(const ChannelCall& call, HWND self, HWND caller, ChannelAnswer* answer, bool* answered) {
  const auto kind = static_cast<ChannelCallKind>(call.kind);
  const bool lendsData = kind == ChannelCallKind::DragEnter || kind == ChannelCallKind::Drop;
  // Taken first, so that the loan goes back however the call ends.
  IDataObject* data = lendsData ? ConnectRemoteDataObject(caller, call.object, true) : nullptr;
  if (lendsData && data == nullptr) return E_OUTOFMEMORY;
  IDropTarget* target = TargetServedBy(reinterpret_cast<HWND>(call.window), self);
  HRESULT result = DRAGDROP_E_NOTREGISTERED;
  DWORD effect = call.effect;
  POINTL pt{call.x, call.y};
  if (target != nullptr) {
    switch (kind) {
      case ChannelCallKind::DragEnter:
        result = target->DragEnter(data, call.keys, pt, &effect);
        break;
      case ChannelCallKind::DragOver:
        result = target->DragOver(call.keys, pt, &effect);
        break;
      case ChannelCallKind::DragLeave:
        result = target->DragLeave();
        break;
      case ChannelCallKind::Drop:
        result = target->Drop(data, call.keys, pt, &effect);
        break;
      default:
        result = E_UNEXPECTED;
        break;
    }
    target->Release();
  }
  if (data != nullptr) data->Release();
  answer->effect = effect;
  *answered = SUCCEEDED(result) && kind != ChannelCallKind::DragLeave;
  return result;
}

}  // namespace platform::win32::ole32
