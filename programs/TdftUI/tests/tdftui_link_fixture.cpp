#include "programs/TdftUI/tests/tdftui_link_fixture.h"

#include <cstdio>

#include <shlobj.h>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "testkit/condition_poll.h"

namespace tdftui_link_test {

using tdlink::testing::PollUntil;

bool IsCentred(HWND window, int width, int height) {
  RECT place{};
  GetWindowRect(window, &place);
  LONG x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
  return place.left == x && place.top == y && place.right - place.left == width && place.bottom - place.top == height;
}

std::string PlaceOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " + std::to_string(place.right - place.left) +
         "x" + std::to_string(place.bottom - place.top);
}

std::string Hex(uint32_t pixel) {
  char text[16];
  snprintf(text, sizeof text, "%06X", static_cast<unsigned>(pixel & 0xFFFFFF));
  return std::string(text);
}

std::string SpeedLogoColour(HWND window) {
  std::string seen;
  PollUntil(
      [&] {
        RECT place{};
        GetWindowRect(window, &place);
        seen = Hex(platform::machine::CaptureScreen().At(place.left + kSpeedLogoAt.x + kLogoSize / 2,
                                                         place.top + kSpeedLogoAt.y + kLogoSize / 2));
        return seen == Hex(kUsb3Logo) || seen == Hex(kUsb2Logo);
      },
      kDeadline);
  return seen;
}

std::string TextOf(HWND window, UINT id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(window, static_cast<int>(id), text, 64);
  return Utf8(text);
}

std::string Utf8(const std::u16string& text) {
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

std::u16string DesktopFolder() {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE)) return std::u16string();
  return folder;
}

HWND WaitForDialog(DWORD processId, HWND mainWindow) {
  HWND found = nullptr;
  PollUntil(
      [&] {
        struct Search {
          DWORD processId;
          HWND mainWindow;
          HWND found;
        } search{processId, mainWindow, nullptr};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
              auto* search = reinterpret_cast<Search*>(parameter);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              WCHAR kind[32] = {};
              GetClassNameW(window, kind, 32);
              if (owner == search->processId && window != search->mainWindow && IsWindowVisible(window) &&
                  std::u16string(kind) == u"#32770" && GetDlgItem(window, IDOK) != nullptr) {
                search->found = window;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        found = search.found;
        return found != nullptr;
      },
      kDeadline);
  return found;
}

std::string AnswerInfoBox(DWORD processId, HWND mainWindow) {
  constexpr int kInfoMessage = 1042;
  HWND box = WaitForDialog(processId, mainWindow);
  if (box == nullptr) return "no box";
  WCHAR text[2 * MAX_PATH] = {};
  GetDlgItemTextW(box, kInfoMessage, text, 2 * MAX_PATH);
  HWND ok = GetDlgItem(box, IDOK);
  if (ok == nullptr || !PostMessageW(ok, BM_CLICK, 0, 0) ||
      !PollUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, kDeadline))
    return "no box";
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

HWND CopyProgressDialogOf(DWORD processId, bool hiddenToo) {
  constexpr int kCopyingElapsed = 1019;  // the progress dialog's elapsed-time text
  struct Search {
    DWORD processId;
    bool hiddenToo;
    HWND found;
  } search{processId, hiddenToo, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->processId || (!search->hiddenToo && !IsWindowVisible(window)) ||
            GetDlgItem(window, kCopyingElapsed) == nullptr)
          return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string ChunkVaryingBytes(size_t size, char seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 1021);
  return bytes;
}

std::string ReadWholeFile(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

std::optional<tdlink::testing::ListViewContents> NamesSeenByDeadline(HWND window, const std::string& names) {
  std::optional<tdlink::testing::ListViewContents> seen;
  HWND list = GetDlgItem(window, static_cast<int>(kFileList));
  PollUntil(
      [&] {
        seen = tdlink::testing::ReadListView(list);
        return seen.has_value() && tdlink::testing::FirstColumnNames(*seen) == names;
      },
      kDeadline);
  return seen;
}

}  // namespace tdftui_link_test
