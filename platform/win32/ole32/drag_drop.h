// OLE drag and drop: a source offers a data object with DoDragDrop, which follows the mouse and
// the keyboard on the source's thread until the user drops or cancels; windows that accept drops
// register an IDropTarget with RegisterDragDrop.
//
// DoDragDrop captures the mouse for a hidden window of its own and runs a loop of the thread's
// messages: mouse and keyboard messages are the drag's (not dispatched), every other message is
// dispatched as the thread's own loop would. At the start and after each input message it asks
// the source QueryContinueDrag(Esc just pressed, key state):
//   S_OK                 the drag goes on: the target under the pointer is told (DragEnter when
//                        the pointer reaches a new target, DragLeave to the one it left, else
//                        DragOver), with the key state (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON,
//                        MK_SHIFT, MK_CONTROL, MK_ALT) and the screen point, and *pdwEffect in
//                        set to the source's allowed effects; the effect it answers (kept within
//                        them) goes to the source's GiveFeedback, whose
//                        DRAGDROP_S_USEDEFAULTCURSORS shows the arrow, or the no-drop cursor
//                        for DROPEFFECT_NONE;
//   DRAGDROP_S_DROP      the target at the pointer gets Drop when its last answer was an effect,
//                        and DoDragDrop returns DRAGDROP_S_DROP with the effect Drop answered;
//                        with no target, or DROPEFFECT_NONE, the target gets DragLeave and the
//                        result is DRAGDROP_S_CANCEL with DROPEFFECT_NONE;
//   DRAGDROP_S_CANCEL    DragLeave, DRAGDROP_S_CANCEL and DROPEFFECT_NONE; a failure is the same
//                        but returned as it is.
// A WM_QUIT, or the capture taken by another window, cancels the drag (the WM_QUIT posted
// again). The target of a window is the IDropTarget registered for it or for its nearest
// ancestor with one; a window that accepts files (WS_EX_ACCEPTFILES) without one gets CF_HDROP
// drops as WM_DROPFILES (accept_files_target.h). Targets are called on the dragging thread; the
// target another program registered for its window is called in that program, on the thread
// that registered it, and reads the data object from here (remote_drop_target.h), the dragging
// thread serving those calls while it waits.
// One drag at a time in a program: a second DoDragDrop (from any thread) while one runs gives
// DRAGDROP_E_CONCURRENT_DRAG_ATTEMPTED. Null arguments give E_INVALIDARG, no allowed effect
// DRAGDROP_S_CANCEL at once.
//
// RegisterDragDrop takes a reference on the target until RevokeDragDrop: DRAGDROP_E_INVALIDHWND
// for what is no window, DRAGDROP_E_ALREADYREGISTERED for a second registration of a window,
// E_INVALIDARG for a null target and, as documented, E_OUTOFMEMORY on a thread that has not
// called OleInitialize. RevokeDragDrop of a window without one gives DRAGDROP_E_NOTREGISTERED.
#pragma once

#include "../../base/windows_types.h"
#include "../user32/input_types.h"
#include "../user32/user32_types.h"
#include "data_object.h"

// {00000121-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000122-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;
constexpr DWORD DROPEFFECT_SCROLL = 0x80000000;

// The key state of drag and drop adds Alt to the mouse messages' MK_ bits.
constexpr DWORD MK_ALT = 0x0020;

struct IDropSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) = 0;
  virtual HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD dwEffect) = 0;

 protected:
  ~IDropSource() = default;
};
typedef IDropSource* LPDROPSOURCE;

struct IDropTarget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                              DWORD* pdwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;

 protected:
  ~IDropTarget() = default;
};
typedef IDropTarget* LPDROPTARGET;

extern "C" {
HRESULT WINAPI RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
HRESULT WINAPI RevokeDragDrop(HWND hwnd);
HRESULT WINAPI DoDragDrop(LPDATAOBJECT pDataObj, LPDROPSOURCE pDropSource, DWORD dwOKEffects, LPDWORD pdwEffect);
}
