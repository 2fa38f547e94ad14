#include "screen_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "../base/descriptor_message.h"

namespace platform::machine {

std::unique_ptr<ScreenClient> ScreenClient::Connect(const std::filesystem::path& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) {
    *error = "the socket path is too long: " + path.string();
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.string().size());
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = "no screen served at " + path.string() + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::unique_ptr<ScreenClient>(new ScreenClient(fd));
}

ScreenClient::~ScreenClient() {
  if (fd_ >= 0) close(fd_);
}

bool ScreenClient::Exchange(const ScreenRequest& request, ScreenReply* reply, int* descriptor) {
  *descriptor = -1;
  if (!SendWithDescriptor(fd_, &request, sizeof request, -1)) return false;
  if (ReceiveWithDescriptor(fd_, reply, sizeof *reply, descriptor) == static_cast<ssize_t>(sizeof *reply)) return true;
  if (*descriptor >= 0) close(*descriptor);
  *descriptor = -1;
  return false;
}

const win32::gdi32::PixelSurface* ScreenClient::Frame() {
  ScreenRequest request;
  request.kind = ScreenRequestKind::Frame;
  ScreenReply reply;
  int descriptor = -1;
  if (!Exchange(request, &reply, &descriptor) || reply.ok == 0) {
    if (descriptor >= 0) close(descriptor);
    return nullptr;
  }
  if (descriptor >= 0) {
    screen_ = win32::user32::SharedSurface::Map(descriptor, reply.width, reply.height);
    generation_ = screen_ != nullptr ? reply.generation : 0;
  }
  if (screen_ == nullptr || generation_ != reply.generation || screen_->Pixels().Empty()) return nullptr;
  return &screen_->Pixels();
}

bool ScreenClient::Mouse(int32_t x, int32_t y, uint32_t buttons) {
  ScreenRequest request;
  request.kind = ScreenRequestKind::Mouse;
  request.x = x;
  request.y = y;
  request.flags = buttons;
  ScreenReply reply;
  int descriptor = -1;
  return Exchange(request, &reply, &descriptor) && reply.ok != 0;
}

bool ScreenClient::Key(uint32_t virtualKey, bool up) {
  ScreenRequest request;
  request.kind = ScreenRequestKind::Key;
  request.key = virtualKey;
  request.flags = up ? 1 : 0;
  ScreenReply reply;
  int descriptor = -1;
  return Exchange(request, &reply, &descriptor) && reply.ok != 0;
}

}  // namespace platform::machine
