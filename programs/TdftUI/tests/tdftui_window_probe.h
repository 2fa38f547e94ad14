// What the two-computer tests see of a running TdftUI.exe: the peer name its link-up writes on
// the main window, the show that puts the window up only with a link, and its debug lines.
#pragma once

#include <windows.h>

#include <string>

#include "testkit/computer_programs.h"

namespace tdftui_test {

// Installs the build's program as "C:\Program Files\TD\TdftUI.exe"; false with `error` set.
bool InstallTdftUi(std::string* error);

// The program's TCP port, which is fixed.
constexpr unsigned kTcpPort = 2345;
// Writes the program's "tdft.dat" for a TCP link: listening on its port, or connecting to
// 127.0.0.1; false when it could not be written.
bool WriteTcpSettings(bool listens);

// The text of the main window's peer-name label.
std::string PeerNameOf(HWND window);
// Blanks the label, so that only a later link-up names the peer there again.
void ForgetPeerName(HWND window);
// Waits for link-up `linkUp` (counted from 1 since the program started) to name `peer` on the
// window and for its peer-speed answer, which hides the window, then shows it; whether it came up
// (a show without a link's connections says "Disconnect" and leaves the window hidden).
bool ShownWhenLinked(const tdlink::testing::StartedProgram& program, HWND window, const std::string& peer,
                     size_t linkUp);
// How many records of the program's debug output so far contain `text`.
size_t CountSaid(const tdlink::testing::StartedProgram& program, const std::string& text);
// The program's debug output as one line, its records parted by " | ".
std::string AllSaid(const tdlink::testing::StartedProgram& program);
// Whether some socket of this machine listens on TCP port `port` (a program's listener starts on a
// thread of its own, a moment after its link's Start returned).
bool SomeoneListensOn(unsigned port);
// Ends the program with a second instance's "Close"; whether both ended.
bool EndWithClose(tdlink::testing::StartedProgram& program);

}  // namespace tdftui_test
