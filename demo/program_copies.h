// The main job's copies through the file-transfer program: the two computers joined by the cable,
// each running TdftUI.exe, whose user copies the mixed folder both ways as a person would - shows
// the window, browses the peer, drops the folder on the window, pastes files with Ctrl+V and
// copies the peer's folder with Ctrl+C into a local one - and every byte, time and attribute
// checked where it arrived.
#pragma once

#include <string>

namespace tdlink::demo {

// Runs the computers of the two settings files and prints what the user did and found; true when
// every copy arrived the same.
bool RunProgramCopies(const std::string& hostSettings, const std::string& controllerSettings);

}  // namespace tdlink::demo
