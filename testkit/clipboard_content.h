// What a user copies onto this computer's clipboard and what a test reads back from it: a text,
// and a bitmap in the screen's format with bytes that differ from pixel to pixel. A wait for
// something that another program places reads it only once that program has closed the
// clipboard: a reader that opened it first could keep the program from placing it.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace tdlink::testing {

bool PutClipboardText(const std::u16string& text);
// The clipboard's CF_UNICODETEXT; empty when it holds none or is busy.
std::u16string ClipboardText();
// Waits until the clipboard has changed after `sequence` (GetClipboardSequenceNumber) and holds
// `expected`; "yes", else what it last held.
std::string TextArrived(const std::u16string& expected, DWORD sequence, std::chrono::milliseconds deadline);

// The screen's bits per pixel.
int ScreenDepth();
// Bytes of a `width` x `height` bitmap of `bitsPerPixel` that differ from pixel to pixel, the
// unused byte of a 32-bit pixel left 0; empty when the depth is not a whole number of bytes.
std::vector<BYTE> BitmapBytes(int width, int height, int bitsPerPixel, BYTE seed);
// A bitmap compatible with the screen, holding `bytes`, put on the clipboard.
bool PutBitmapOnClipboard(int width, int height, const std::vector<BYTE>& bytes);
// The clipboard's bitmap as "<width>x<height>" and its bytes; "none" when it holds none, "busy"
// when the clipboard would not open.
std::string ClipboardBitmap(std::vector<BYTE>* bytes);
// Waits until the clipboard has changed after `sequence` to a bitmap and reads it: its
// "<width>x<height>", with a note when its bytes are not `expected`; "none" when none came.
std::string BitmapArrived(const std::vector<BYTE>& expected, DWORD sequence, std::chrono::milliseconds deadline);

}  // namespace tdlink::testing
