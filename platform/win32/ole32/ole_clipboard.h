// The OLE clipboard: a data object put on the system clipboard (user32's), its formats rendered
// from it on request, and a data object over whatever the clipboard holds.
//
// OleSetClipboard(object) empties the clipboard for a hidden window of the calling thread (which
// must pump its messages while the object is there) and offers each format the object lists
// (EnumFormatEtc) for an HGLOBAL or a stream by delayed rendering: a program that asks for one
// gets the object's data in a global block (a stream's bytes copied into one). The object is kept
// with a reference until the clipboard changes hands, OleSetClipboard(null) empties it, or
// OleFlushClipboard renders every format and lets the object go (the data stays). The thread's
// last OleUninitialize flushes the clipboard when the thread's object is still on it.
// Failures: CO_E_NOTINITIALIZED without OleInitialize; CLIPBRD_E_CANT_OPEN when the clipboard is
// held open by another window; E_INVALIDARG for a null out-pointer.
//
// OleGetClipboard hands a data object over the clipboard's content. While this program's own
// object is on the clipboard its calls go to that object itself, so a format it offers by index
// ("FileContents") answers as the object would; while another program's is, they go to that
// object in its program (remote_data_object.h: the owner's thread serves them); otherwise each
// call reads the clipboard (its HGLOBAL formats, or a stream made from one when only a stream is
// asked). OleIsCurrentClipboard
// gives S_OK for the object on the clipboard now, S_FALSE for any other.
#pragma once

#include "data_object.h"

extern "C" {
HRESULT WINAPI OleSetClipboard(LPDATAOBJECT pDataObj);
HRESULT WINAPI OleGetClipboard(LPDATAOBJECT* ppDataObj);
HRESULT WINAPI OleFlushClipboard();
HRESULT WINAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj);
}

namespace platform::win32::ole32 {

// The calling thread's last OleUninitialize: flushes the clipboard when this thread's object is on
// it, and lets the thread's clipboard window go.
void ReleaseThreadClipboard();

}  // namespace platform::win32::ole32
