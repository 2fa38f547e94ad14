// What a program process takes over from its computer when it starts, and what it is started
// with. The kernel process writes both into the new process's environment (Linux environment
// variables, UTF-8); the program applies them before anything of it runs:
//   - the computer: its platform clock, identity (name, Windows version, user) and drives;
//   - the start: the program's host file and Windows path, command line, working folder and the
//     show command of its first window.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::win32 {

struct ProgramStart {
  std::filesystem::path image;  // the host file of the .exe
  std::u16string imagePath;     // "C:\Program Files\TD\TdftUI.exe"
  std::u16string commandLine;
  std::u16string currentDirectory;  // empty: the computer's default
  DWORD showWindow = 1;             // SW_SHOWNORMAL
};

class ProgramEnvironmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "NAME=value" entries for a program of this computer started as `start`.
std::vector<std::string> ProgramEnvironment(const ProgramStart& start);

// In the new program: reads the entries from the environment, applies the computer's part and
// returns the start. Throws ProgramEnvironmentError when an entry is missing or malformed.
ProgramStart AdoptProgramEnvironment();

}  // namespace platform::win32
