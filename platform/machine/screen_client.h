// A viewer's end of a computer's screen service (screen_service.h): frames of the computer's
// screen, mapped from the memory file the service hands over, and the viewer's mouse and keyboard
// sent into the computer.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "../win32/user32/shared_surface.h"
#include "screen_service.h"

namespace platform::machine {

class ScreenClient {
 public:
  // Null with `error` set when nothing serves at `path`.
  static std::unique_ptr<ScreenClient> Connect(const std::filesystem::path& path, std::string* error);
  ~ScreenClient();
  ScreenClient(const ScreenClient&) = delete;
  ScreenClient& operator=(const ScreenClient&) = delete;

  // The computer's screen composed now; null when the service has gone or failed. Valid until the
  // next call.
  const win32::gdi32::PixelSurface* Frame();
  // The pointer to (x, y) of the screen, then `buttons` (MOUSEEVENTF_ button flags, 0: none).
  bool Mouse(int32_t x, int32_t y, uint32_t buttons);
  bool Key(uint32_t virtualKey, bool up);

 private:
  explicit ScreenClient(int fd) : fd_(fd) {}
  bool Exchange(const ScreenRequest& request, ScreenReply* reply, int* descriptor);

  int fd_ = -1;
  uint64_t generation_ = 0;
  std::unique_ptr<win32::user32::SharedSurface> screen_;
};

}  // namespace platform::machine
