// tdlink-view: the live viewer of running computers, each named by its screen socket (the
// computer's screen service, screen_service.h):
//   tdlink-view <name>=<screen socket> ...            each computer's screen in an X window
//   tdlink-view --screenshot <screen socket> <file>   the screen composed now, as a PNG file
// It ends when its windows are closed, a computer goes, or on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "live_viewer.h"
#include "screen_client.h"
#include "screen_image.h"

namespace {

volatile std::sig_atomic_t endRequested = 0;

void OnEndSignal(int) { endRequested = 1; }

int Screenshot(const char* socket, const char* file) {
  std::string error;
  std::unique_ptr<platform::machine::ScreenClient> screen = platform::machine::ScreenClient::Connect(socket, &error);
  const platform::win32::gdi32::PixelSurface* frame = screen != nullptr ? screen->Frame() : nullptr;
  if (frame == nullptr) {
    std::fprintf(stderr, "tdlink-view: %s\n", error.empty() ? "no frame" : error.c_str());
    return 1;
  }
  platform::machine::ScreenImage image(frame->width, frame->height);
  for (LONG y = 0; y < frame->height; ++y)
    for (LONG x = 0; x < frame->width; ++x) image.At(x, y) = frame->Read(x, y) & 0xFFFFFFu;
  if (!platform::machine::WritePng(image, file, &error)) {
    std::fprintf(stderr, "tdlink-view: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--screenshot") == 0) return Screenshot(argv[2], argv[3]);
  std::vector<platform::machine::ViewedComputer> computers;
  for (int i = 1; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr || equals == argv[i]) {
      computers.clear();
      break;
    }
    computers.push_back({std::string(argv[i], static_cast<size_t>(equals - argv[i])), equals + 1});
  }
  if (computers.empty()) {
    std::fprintf(stderr,
                 "usage: tdlink-view <name>=<screen socket> ...\n       tdlink-view --screenshot <screen socket> <file.png>\n");
    return 2;
  }
  std::signal(SIGTERM, OnEndSignal);
  std::signal(SIGINT, OnEndSignal);
  std::string error;
  std::unique_ptr<platform::machine::LiveViewer> viewer = platform::machine::LiveViewer::Open(computers, &error);
  if (viewer == nullptr) {
    std::fprintf(stderr, "tdlink-view: %s\n", error.c_str());
    return 1;
  }
  std::printf("tdlink-view: %s\n", viewer->Run([] { return endRequested == 0; }).c_str());
  return 0;
}
