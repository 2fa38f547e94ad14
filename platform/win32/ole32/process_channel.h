// Calls between programs of the computer for OLE data transfer: a drag source reaching a drop
// target registered by a window of another program, and that target (or a program reading the
// OLE clipboard) reaching the source's data object.
//
// Each thread that makes or serves such calls has a channel window of its own (message-only,
// made on first use). A call is a WM_COPYDATA sent to the channel window of the thread that
// serves it, with the caller's channel window in wParam; the serving thread runs it in its own
// process, on its own thread (where the objects it calls live), sends the caller what it hands
// back (an effect, a medium's bytes, a list of formats) as a WM_COPYDATA of its own, and then
// answers the call with its HRESULT. The caller's thread serves that answer while it waits for
// its send, so calls may nest both ways: a target's Drop reading the source's data while the
// source waits for Drop.
//
// What arrives is checked before use: a record of the wrong size or tag is refused, an object
// named by an unknown key (keys are random, given out only to the program a call carried them
// to) answers RPC_E_DISCONNECTED, and so does a call that could not be delivered.
#pragma once

#include <cstdint>
#include <vector>

#include "../user32/user32_types.h"
#include "data_object.h"

namespace platform::win32::ole32 {

enum class ChannelCallKind : uint32_t {
  DragEnter = 1,
  DragOver = 2,
  DragLeave = 3,
  Drop = 4,
  GetData = 5,
  QueryGetData = 6,
  EnumFormats = 7,
  ReleaseObject = 8,
};

// What one call carries; the fields a kind does not use are zero.
struct ChannelCall {
  uint64_t callId = 0;     // set by CallOverChannel
  uint32_t kind = 0;       // ChannelCallKind
  uint32_t keys = 0;       // drag calls: the key state
  uint64_t object = 0;     // data object calls: the key of the object; DragEnter/Drop: the data
                           // object lent with the call (one reference that the receiver releases)
  uint64_t window = 0;     // drag calls: the target's window
  int32_t x = 0;           // drag calls: the screen point
  int32_t y = 0;
  uint32_t effect = 0;     // drag calls: the effects offered
  uint32_t format = 0;     // data object calls: the FORMATETC asked
  uint32_t aspect = 0;
  int32_t lindex = 0;
  uint32_t tymed = 0;
  uint32_t direction = 0;  // EnumFormats
};

// What a call hands back besides its HRESULT.
struct ChannelAnswer {
  uint32_t effect = 0;
  uint32_t tymed = 0;        // GetData: TYMED_HGLOBAL or TYMED_ISTREAM
  uint64_t position = 0;     // GetData of a stream: where the source's stream stood
  std::vector<BYTE> bytes;   // a medium's bytes, or EnumFormats' list (ChannelFormat records)
};

// One format of an EnumFormats answer.
struct ChannelFormat {
  uint32_t format;
  uint32_t aspect;
  int32_t lindex;
  uint32_t tymed;
};
static_assert(sizeof(ChannelFormat) == 16);

// The calling thread's channel window; null when none can be made.
HWND ThreadChannelWindow();
// Whether `hwnd` is a window of another program.
bool IsOtherProgramsWindow(HWND hwnd);

// Runs `call` on the thread of `channel` (another program's channel window) and waits for it;
// `answer` (may be null) gets what it handed back. RPC_E_DISCONNECTED when it was not delivered.
HRESULT CallOverChannel(HWND channel, ChannelCall call, ChannelAnswer* answer);

// The thread's last OleUninitialize: its channel window goes, and with it what it lent out.
void ReleaseThreadChannel();

}  // namespace platform::win32::ole32
