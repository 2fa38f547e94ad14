// The clipboard payloads the two computers exchange (kind by the u16 at offset 0: 2 a bitmap, 15
// a file list, anything else UTF-16 text), built for sending and checked on receipt. A received
// payload is taken only when it is whole: a bitmap of n >= 12 bytes with sides of 1 to 16384,
// never read past n; a file list of exactly 1124 + 592 x count bytes whose base folder and every
// path end within their fields and every path lies below the base folder by plain names; a text
// is given its terminator. Anything else is dropped before the clipboard is touched.
#pragma once

#include <afxwin.h>

#include <shlobj.h>

#include <vector>

constexpr USHORT kClipboardKindBitmap = 2;    // CF_BITMAP
constexpr USHORT kClipboardKindFileList = 15;  // CF_HDROP
constexpr ULONG kFileListHeadBytes = 532;
constexpr ULONG kFileListBaseChars = 260;
constexpr LONG kMaxBitmapSide = 16384;

// The text payload: the characters and their terminator.
std::vector<BYTE> MakeTextPayload(const CString& text);
// The bitmap payload: kind, width, height, then `bits` (bmWidthBytes x height bytes).
std::vector<BYTE> MakeBitmapPayload(ULONG width, ULONG height, const std::vector<BYTE>& bits);
// The file-list payload: kind, count, the base folder (cut to 259), the clipboard's own path count,
// the descriptors, and one zero descriptor.
std::vector<BYTE> MakeFileListPayload(const CString& baseFolder, ULONG topLevelCount,
                                      const std::vector<FILEDESCRIPTORW>& descriptors);

// What a received payload holds once it passed its checks.
struct ReceivedClipboard {
  enum Kind { kNone, kText, kBitmap, kFileList } kind = kNone;
  CString text;              // kText
  LONG width = 0, height = 0;  // kBitmap
  std::vector<BYTE> bits;    // kBitmap: the bytes after the head, n - 12 of them
  CString baseFolder;        // kFileList
  std::vector<FILEDESCRIPTORW> descriptors;  // kFileList, names checked
  std::vector<BYTE> payload;  // the bytes as they came, for telling a repeat
};

// Checks the `size` bytes of `data` (the miscellanea reply's data); kNone for a payload to drop.
ReceivedClipboard ReadClipboardPayload(const BYTE* data, ULONG size);
