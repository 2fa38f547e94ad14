// Drive C: of a computer that was not booted: a fresh host folder, mounted as C: while this lives
// and removed with what it holds at the end.
#pragma once

#include <filesystem>

namespace tdft_test {

class ScratchDrive {
 public:
  ScratchDrive();
  ~ScratchDrive();
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  // False when no folder could be made (then C: is not mounted).
  bool Mounted() const { return !root_.empty(); }

 private:
  std::filesystem::path root_;
};

}  // namespace tdft_test
