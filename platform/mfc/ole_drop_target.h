// COleDropTarget: makes a window a target of OLE drag and drop. A program derives from it and
// overrides the On* members; Register(window) hands the target to RegisterDragDrop, Revoke (or
// destruction) takes it back.
//
// Each call gets the window, the data (a COleDataObject over the drag's data object, for the
// length of the drag), the key state (MK_*) and the pointer in the window's client coordinates.
// OnDragEnter and OnDragOver answer the effect a drop would have now; an effect the source does
// not allow becomes a copy when the source allows that, else none. At the drop, the effect is
// the one OnDragOver answers for the last key state and point: OnDropEx is asked first (with that
// effect and the ones the source allows) and decides unless it answers (DROPEFFECT)-1, its
// default; then OnDrop is called when that effect is not none (the effect stands when OnDrop
// answers TRUE), and OnDragLeave when it is none. The defaults accept nothing.
//
// The target lives in its owner (a window or dialog member): drag and drop only counts its
// references, it never deletes it.
#pragma once

#include <atomic>
#include <memory>

#include "../win32/ole32/drag_drop.h"
#include "cmd_target.h"
#include "geometry.h"
#include "ole_data_object.h"
#include "ole_data_source.h"

class CWnd;

class COleDropTarget : public CCmdTarget {
  DECLARE_DYNAMIC(COleDropTarget)

 public:
  COleDropTarget();
  ~COleDropTarget() override;
  COleDropTarget(const COleDropTarget&) = delete;
  COleDropTarget& operator=(const COleDropTarget&) = delete;

  // FALSE when the window cannot take a target (none, already has one, OLE not initialised).
  BOOL Register(CWnd* wnd);
  virtual void Revoke();

  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* dataObject, DWORD keyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* dataObject, DWORD keyState, CPoint point);
  virtual void OnDragLeave(CWnd* wnd);
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* dataObject, DROPEFFECT dropEffect, CPoint point);
  virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* dataObject, DROPEFFECT dropDefault, DROPEFFECT dropList,
                              CPoint point);

  HWND m_hWnd = nullptr;

 private:
  class DropTarget;
  friend class DropTarget;

  CPoint ClientPoint(POINTL screen) const;
  HRESULT Enter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect);
  HRESULT Over(DWORD keys, POINTL pt, DWORD* effect);
  HRESULT Leave();
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect);
  void ForgetData();

  std::unique_ptr<DropTarget> dropTarget_;
  COleDataObject data_;  // the drag's data, from DragEnter to DragLeave or Drop
};
