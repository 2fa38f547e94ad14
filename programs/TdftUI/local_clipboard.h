// The local clipboard as the sharing with the peer reads and writes it: its text, its bitmap and
// its file paths read out (the clipboard held only while they are copied), the payload of a file
// list built from paths by walking their folders (with the clipboard closed, off the window's
// thread), and a received text or bitmap put up as the clipboard's new content.
#pragma once

#include <afxwin.h>

#include <vector>

#include "clipboard_payload.h"

// CF_UNICODETEXT (or CF_TEXT converted); false when the clipboard holds none or cannot be opened.
bool ReadClipboardText(HWND owner, CString* text);
// The bitmap payload of CF_BITMAP with its real bytes (bmWidthBytes x height).
bool ReadClipboardBitmapPayload(HWND owner, std::vector<BYTE>* payload);
// The paths CF_HDROP lists, each at most 259 characters.
bool ReadClipboardPaths(HWND owner, std::vector<CString>* paths);
// The file-list payload of `paths`: each path, and below a folder every entry depth first, with
// full paths, attributes and (files) sizes; a file that cannot be opened has size 0.
std::vector<BYTE> BuildFileListPayload(const std::vector<CString>& paths);
// Empties the clipboard and puts up a received text or bitmap; false when it cannot be opened.
bool PlaceOnClipboard(HWND owner, const ReceivedClipboard& received);
