#include "screen_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../base/descriptor_message.h"
#include "../win32/user32/input_injection.h"
#include "../win32/user32/window_station.h"

namespace platform::machine {
namespace {

using win32::user32::SharedSurface;

LONG Absolute(LONG p, LONG extent) { return static_cast<LONG>((static_cast<LONGLONG>(p) * 65536 + extent - 1) / extent); }

// The viewer's pointer goes to its pixel, then its buttons change there.
std::vector<INPUT> MouseInput(const ScreenRequest& request) {
  const SIZE screen = win32::user32::WindowStation::OfComputer().ScreenSize();
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = Absolute(request.x, screen.cx);
  move.mi.dy = Absolute(request.y, screen.cy);
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  std::vector<INPUT> events{move};
  constexpr uint32_t kButtons = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN |
                                MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP;
  if ((request.flags & kButtons) != 0) {
    INPUT buttons{};
    buttons.type = INPUT_MOUSE;
    buttons.mi.dwFlags = request.flags & kButtons;
    events.push_back(buttons);
  }
  return events;
}

INPUT KeyInput(const ScreenRequest& request) {
  INPUT key{};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = static_cast<WORD>(request.key & 0xFF);
  key.ki.dwFlags = (request.flags & 1) != 0 ? KEYEVENTF_KEYUP : 0;
  return key;
}

}  // namespace

struct ScreenService::State {
  int listener = -1;
  int stopRead = -1;  // readable once the service stops
  int stopWrite = -1;
  std::thread acceptor;
  std::mutex lock;
  std::vector<std::thread> viewers;
  KeySink keys;

  void Accept();
  void Serve(int connection);
  bool Answer(int connection, const ScreenRequest& request, uint64_t* known);
};

bool ScreenService::State::Answer(int connection, const ScreenRequest& request, uint64_t* known) {
  ScreenReply reply{};
  if (request.kind == ScreenRequestKind::Frame) {
    ULONGLONG generation = 0;
    std::shared_ptr<SharedSurface> screen = win32::user32::WindowStation::OfComputer().ComposeScreen(&generation);
    if (screen == nullptr) return SendWithDescriptor(connection, &reply, sizeof reply, -1);
    reply.ok = 1;
    reply.width = screen->Pixels().width;
    reply.height = screen->Pixels().height;
    reply.generation = generation;
    const bool fresh = generation != *known;
    reply.descriptorAttached = fresh ? 1 : 0;
    *known = generation;
    return SendWithDescriptor(connection, &reply, sizeof reply, fresh ? screen->Descriptor() : -1);
  }
  if (request.kind == ScreenRequestKind::Mouse) {
    reply.ok = win32::user32::InjectInput(MouseInput(request)) != 0 ? 1 : 0;
  } else if (request.kind == ScreenRequestKind::Key) {
    bool taken = keys && keys(request.key & 0xFF, (request.flags & 1) != 0);
    reply.ok = taken || win32::user32::InjectInput({KeyInput(request)}) != 0 ? 1 : 0;
  }
  return SendWithDescriptor(connection, &reply, sizeof reply, -1);
}

void ScreenService::State::Serve(int connection) {
  uint64_t known = 0;
  pollfd waits[2] = {{connection, POLLIN, 0}, {stopRead, POLLIN, 0}};
  for (;;) {
    if (poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) break;
    ScreenRequest request;
    if (ReceiveWithDescriptor(connection, &request, sizeof request, nullptr) != static_cast<ssize_t>(sizeof request) ||
        !Answer(connection, request, &known))
      break;
  }
  close(connection);
}

void ScreenService::State::Accept() {
  pollfd waits[2] = {{listener, POLLIN, 0}, {stopRead, POLLIN, 0}};
  for (;;) {
    if (poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) return;
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard<std::mutex> guard(lock);
    viewers.emplace_back([this, connection] { Serve(connection); });
  }
}

ScreenService::ScreenService(std::filesystem::path path) : path_(std::move(path)), state_(std::make_unique<State>()) {}

std::unique_ptr<ScreenService> ScreenService::Start(const std::filesystem::path& path, std::string* error, KeySink keys) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) {
    *error = "the socket path is too long: " + path.string();
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.string().size());
  std::unique_ptr<ScreenService> service(new ScreenService(path));
  State& state = *service->state_;
  state.keys = std::move(keys);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    *error = "no pipe";
    return nullptr;
  }
  state.stopRead = pipeEnds[0];
  state.stopWrite = pipeEnds[1];
  state.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  unlink(path.c_str());
  if (state.listener < 0 || bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(state.listener, 4) != 0) {
    *error = "cannot listen on " + path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  state.acceptor = std::thread([&state] { state.Accept(); });
  return service;
}

ScreenService::~ScreenService() {
  State& state = *state_;
  if (state.stopWrite >= 0) {
    char stop = 1;
    (void)!write(state.stopWrite, &stop, 1);
  }
  if (state.acceptor.joinable()) state.acceptor.join();
  for (std::thread& viewer : state.viewers) viewer.join();
  for (int fd : {state.listener, state.stopRead, state.stopWrite}) {
    if (fd >= 0) close(fd);
  }
  if (state.listener >= 0) unlink(path_.c_str());
}

}  // namespace platform::machine
