#include "testkit/clipboard_content.h"

#include <cstring>

#include "testkit/condition_poll.h"

namespace tdlink::testing {

bool PutClipboardText(const std::u16string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  bool set = false;
  if (void* bytes = block != nullptr ? GlobalLock(block) : nullptr) {
    std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(block);
    set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  }
  if (!set && block != nullptr) GlobalFree(block);
  CloseClipboard();
  return set;
}

std::u16string ClipboardText() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HGLOBAL block = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(GlobalLock(block))) {
      text = chars;
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}

std::string TextArrived(const std::u16string& expected, DWORD sequence, std::chrono::milliseconds deadline) {
  std::u16string seen;
  const bool arrived = PollUntil(
      [&] {
        return GetClipboardSequenceNumber() != sequence && IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE &&
               (seen = ClipboardText()) == expected;
      },
      deadline);
  if (arrived) return "yes";
  std::string narrow;
  for (char16_t c : seen) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return seen.empty() ? "none" : "\"" + narrow + "\"";
}

int ScreenDepth() {
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return depth;
}

std::vector<BYTE> BitmapBytes(int width, int height, int bitsPerPixel, BYTE seed) {
  if (bitsPerPixel % 8 != 0) return {};
  const int bytesPerPixel = bitsPerPixel / 8;
  std::vector<BYTE> bytes(static_cast<size_t>(width) * height * bytesPerPixel);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = bytesPerPixel == 4 && i % 4 == 3 ? 0 : static_cast<BYTE>(seed + i * 13 + i / 97);
  return bytes;
}

bool PutBitmapOnClipboard(int width, int height, const std::vector<BYTE>& bytes) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (bitmap == nullptr) return false;
  SetBitmapBits(bitmap, static_cast<DWORD>(bytes.size()), bytes.data());
  if (!OpenClipboard(nullptr)) {
    DeleteObject(bitmap);
    return false;
  }
  EmptyClipboard();
  const bool put = SetClipboardData(CF_BITMAP, bitmap) != nullptr;
  CloseClipboard();
  if (!put) DeleteObject(bitmap);
  return put;
}

std::string ClipboardBitmap(std::vector<BYTE>* bytes) {
  bytes->clear();
  if (!OpenClipboard(nullptr)) return "busy";
  std::string seen = "none";
  if (auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
    BITMAP facts{};
    if (GetObjectW(bitmap, sizeof facts, &facts) == static_cast<int>(sizeof facts)) {
      seen = std::to_string(facts.bmWidth) + "x" + std::to_string(facts.bmHeight);
      bytes->resize(static_cast<size_t>(facts.bmWidthBytes) * facts.bmHeight);
      bytes->resize(static_cast<size_t>(GetBitmapBits(bitmap, static_cast<LONG>(bytes->size()), bytes->data())));
    }
  }
  CloseClipboard();
  return seen;
}

std::string BitmapArrived(const std::vector<BYTE>& expected, DWORD sequence, std::chrono::milliseconds deadline) {
  std::string seen = "none";
  std::vector<BYTE> bytes;
  PollUntil(
      [&] {
        return GetClipboardSequenceNumber() != sequence && IsClipboardFormatAvailable(CF_BITMAP) != FALSE &&
               (seen = ClipboardBitmap(&bytes)) != "busy";
      },
      deadline);
  if (seen != "none" && bytes != expected) return seen + " with other bytes (" + std::to_string(bytes.size()) + ")";
  return seen;
}

}  // namespace tdlink::testing
