// Explorer at one local folder, as TdftUI's user meets it: a folder window on a thread of its own
// (OLE initialised, its messages pumped) that takes drops and pastes, writes what they carry into
// the folder as the shell's folder does (files, or virtual files by their descriptors and
// contents), and then runs TdftUI's drop handler, the shell extension: the drop-folder handshake
// to the window titled "KVT-TDFT", WM_COPYDATA with the folder's path (no terminator), then
// WM_UI_COPYDATA_READY posted. Remote items TdftUI offers carry no descriptor: the handshake alone
// makes the program copy them into the folder.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace tdftui_link_test {

class ExplorerFolder {
 public:
  // The window for `folder` (a Windows path without a trailing backslash) at `where`, visible.
  ExplorerFolder(std::u16string folder, RECT where);
  ~ExplorerFolder();
  ExplorerFolder(const ExplorerFolder&) = delete;
  ExplorerFolder& operator=(const ExplorerFolder&) = delete;

  HWND Window() const { return window_; }
  // The screen point at the window's middle, where a drag ends.
  POINT Middle() const;
  // Explorer's Paste: what the clipboard holds now, dropped on the folder as a copy. False when
  // the clipboard offered nothing the folder takes.
  bool Paste();
  // How many handshakes the drop handler has sent so far.
  size_t Handshakes() const { return handshakes_.load(); }

 private:
  struct Thread;
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Handshake();

  std::u16string folder_;
  std::unique_ptr<Thread> thread_;
  HWND window_ = nullptr;
  std::atomic<size_t> handshakes_{0};
};

}  // namespace tdftui_link_test
