// A computer's screen for viewers in other processes: a local socket in the computer's kernel
// process on which a viewer asks for frames - the screen composed at that moment, in the screen
// surface whose memory file goes to the viewer once per size - and sends the mouse and keyboard
// of its window, which go into the computer's system input queue as the scripted user's do. Keys
// go to the computer's own keyboard first when it has one (a KeySink), so that the drivers above
// the keyboard see them as typed there.
//
// The exchange is fixed-size records, one a message (SOCK_SEQPACKET): a ScreenRequest, answered
// by a ScreenReply (with the memory file's descriptor attached when `descriptorAttached`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform::machine {

enum class ScreenRequestKind : uint32_t { Frame = 1, Mouse = 2, Key = 3 };

struct ScreenRequest {
  ScreenRequestKind kind = ScreenRequestKind::Frame;
  int32_t x = 0;  // Mouse: the pointer's screen position
  int32_t y = 0;
  uint32_t flags = 0;  // Mouse: MOUSEEVENTF_ button flags (0: a move only); Key: 1 for a release
  uint32_t key = 0;    // Key: the virtual-key code
  uint32_t reserved = 0;
};

struct ScreenReply {
  uint32_t ok = 0;
  uint32_t descriptorAttached = 0;
  int32_t width = 0;  // Frame: the screen's size
  int32_t height = 0;
  uint64_t generation = 0;  // Frame: a new number comes with a new memory file
};

class ScreenService {
 public:
  // Serves the computer of this process on a socket at `path` (replacing a stale one); null with
  // `error` set when it cannot listen there.
  // Takes a viewer's key (virtual key, release); false when it did not, and the key goes into the
  // system input queue.
  using KeySink = std::function<bool(uint32_t virtualKey, bool up)>;
  static std::unique_ptr<ScreenService> Start(const std::filesystem::path& path, std::string* error,
                                              KeySink keys = nullptr);
  // Stops listening, ends every viewer's connection and removes the socket.
  ~ScreenService();
  ScreenService(const ScreenService&) = delete;
  ScreenService& operator=(const ScreenService&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  struct State;
  explicit ScreenService(std::filesystem::path path);
  std::filesystem::path path_;
  std::unique_ptr<State> state_;
};

}  // namespace platform::machine
