// Drop targets of one program reached by a drag in another (process_channel.h). A window whose
// target is registered is marked with its thread's channel window (a window property any program
// reads); a drag over it from another program talks to a stand-in whose DragEnter, DragOver,
// DragLeave and Drop run on that thread, with the key state, the point and the effects, and whose
// answers' effects come back. The data object of DragEnter and Drop is lent with the call: the
// target gets one over the channel (remote_data_object.h), which gives the loan back when the
// target releases it.
#pragma once

#include "drag_drop.h"
#include "process_channel.h"

namespace platform::win32::ole32 {

// Marks `window` (registered on this thread) as reachable from other programs, or no longer.
void PublishDropTarget(HWND window);
void WithdrawDropTarget(HWND window);

// A target (one reference) for `window` of another program that published one; null otherwise.
IDropTarget* RemoteDropTargetFor(HWND window);

// Serves a drag call that arrived on `self` from `caller`.
HRESULT ServeDropTargetCall(const ChannelCall& call, HWND self, HWND caller, ChannelAnswer* answer, bool* answered);

}  // namespace platform::win32::ole32
