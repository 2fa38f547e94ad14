// The scripted user of a computer: a person at its mouse and keyboard, for tests in the kernel's
// process. Every step goes into the computer's system input queue through the kernel's injection
// entry, the path the mouse and keyboard take, and waits until the input it made has been handled
// (input_queue.h: retrieved, and its thread back at its queue), never for a time. A step that is
// not handled by the deadline fails, saying what it was; so do waits for a window or a text.
//
// The pointer moves in absolute coordinates to the exact pixel. A click is a press and release at
// the point; a double click two of them at the same moment of the platform clock, so that they are
// one double click however slowly the computer takes them. Type presses each character's key with
// Shift as a US keyboard needs it (a character the layout has no key for goes as KEYEVENTF_UNICODE);
// KeyChord presses "Ctrl+Shift+Esc" style chords: the modifiers in order, the key, then releases
// them in reverse.
//
// The same user chooses items of the popup menu a program tracks and answers its message boxes
// (shell_user.h reads them): each waits, up to the deadline, for the menu or box to open.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/user32/input_types.h"
#include "testkit/shell_user.h"

namespace tdlink::testing {

class ScriptedUser {
 public:
  explicit ScriptedUser(std::chrono::milliseconds deadline = std::chrono::seconds(60));

  bool MoveTo(POINT point);
  bool Click(POINT point);
  bool DoubleClick(POINT point);
  bool RightClick(POINT point);
  // At the centre of the top-level window titled `title`, or of its child with `controlId`.
  bool Click(const std::u16string& title, LONG controlId = 0);
  bool DoubleClick(const std::u16string& title, LONG controlId = 0);
  bool RightClick(const std::u16string& title, LONG controlId = 0);
  // Presses the left button at `from`, moves to `to` and releases it there.
  bool Drag(POINT from, POINT to);
  // Turns the wheel by `notches` (positive: away from the user).
  bool Wheel(int notches);
  bool Type(const std::u16string& text);
  bool KeyChord(const std::string& chord);

  // The top-level window titled `title`, once there is one and it is visible; null (and the
  // failure said) when none showed by the deadline.
  HWND WaitForWindow(const std::u16string& title);
  // True once a visible window (top-level or child) has a text containing `text`.
  bool WaitForText(const std::u16string& text);
  // The centre of a window on the screen, found as Click finds it; false when there is none.
  bool CentreOf(const std::u16string& title, LONG controlId, POINT* centre);

  // The item at `path` ("Copy", "File/Open") or with `id` of the popup menu that program
  // `processId` (0: any program) tracks; refused as ChooseMenuItem of shell_user.h refuses.
  bool ChooseMenuItem(std::u16string_view path, DWORD processId = 0);
  bool ChooseMenuItem(UINT id, DWORD processId = 0);
  bool DismissMenu(MenuDismissal how = MenuDismissal::Escape, DWORD processId = 0);
  // The first message box of program `processId` (0: any) once one is open; nothing (and the
  // failure said) when none opened.
  std::optional<MessageBoxView> WaitForMessageBox(DWORD processId = 0);
  // Presses a button of that box: by its caption ("&Yes" or "yes") or its id.
  bool AnswerMessageBox(std::u16string_view button, DWORD processId = 0);
  bool AnswerMessageBox(INT id, DWORD processId = 0);

  // What the last failed step was waiting for.
  const std::string& LastError() const { return error_; }

 private:
  bool Press(POINT point, DWORD down, DWORD up, int times);
  bool AtWindow(const std::u16string& title, LONG controlId, DWORD down, DWORD up, int times);
  bool Inject(const std::vector<INPUT>& events, const std::string& what);
  bool Fail(const std::string& what);
  // The tracked menu once there is one, then `act` on it; its refusal is the failure.
  bool OnMenu(DWORD processId, const std::string& what, const std::function<std::string(HWND)>& act);
  bool OnMessageBox(DWORD processId, const std::string& what, const std::function<std::string(HWND)>& act);

  std::chrono::milliseconds deadline_;
  std::string error_;
};

}  // namespace tdlink::testing
