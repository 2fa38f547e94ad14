// The message boxes open on the computer, kept in its kernel process: what each says and which
// buttons it has, for the scripted user to read and answer (testkit/shell_user.h). A box is a
// window of its caller's thread; its record goes when that window does. Pressing a button posts
// WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), 0) to the box, whose modal loop then ends with that id.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "message_box_calls.h"

namespace platform::win32::user32 {

struct OpenMessageBox {
  HWND box = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  std::u16string text;
  std::u16string caption;
  USER_MESSAGE_BOX record{};
};

class MessageBoxRecords {
 public:
  static MessageBoxRecords& OfComputer();

  // ERROR_INVALID_WINDOW_HANDLE unless `box` is a window of the calling thread;
  // ERROR_INVALID_PARAMETER for a record with no buttons or more than four.
  DWORD Open(HWND box, const USER_MESSAGE_BOX& record, std::u16string text);
  // The boxes open now, the oldest first.
  std::vector<OpenMessageBox> List();
  // Presses the button `id` of `box`; an empty string when done, else why not.
  std::string Press(HWND box, INT id);

 private:
  MessageBoxRecords() = default;
  void PruneLocked();

  std::mutex lock_;
  std::vector<OpenMessageBox> boxes_;
};

}  // namespace platform::win32::user32
