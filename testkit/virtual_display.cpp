#include "virtual_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tdlink::testing {
namespace {

Display* DisplayOf(void* connection) { return static_cast<Display*>(connection); }

// Xlib's own handler ends the process on any error; a request that fails here (a window not yet
// shown, or gone) only fails that request.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Xvfb writes its display number to `fd` once it accepts connections; empty when it did not.
std::string DisplayNumber(int fd) {
  std::string number;
  pollfd wait{fd, POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 30000) > 0 && read(fd, &c, 1) == 1 && c != '\n') number += c;
  return number;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int ends[2];
  if (pipe(ends) != 0) return;
  serverPid_ = fork();
  if (serverPid_ == 0) {
    close(ends[0]);
    const std::string fd = std::to_string(ends[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  const std::string number = serverPid_ > 0 ? DisplayNumber(ends[0]) : "";
  close(ends[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  XSetErrorHandler(IgnoreError);
  connection_ = XOpenDisplay(name_.c_str());
}

VirtualDisplay::~VirtualDisplay() {
  if (connection_ != nullptr) XCloseDisplay(DisplayOf(connection_));
  if (serverPid_ > 0) {
    kill(serverPid_, SIGTERM);
    int status = 0;
    waitpid(serverPid_, &status, 0);
  }
}

unsigned long VirtualDisplay::FindWindow(const std::string& title) {
  Display* display = DisplayOf(connection_);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

platform::machine::ScreenImage VirtualDisplay::Screenshot(unsigned long window, int width, int height) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(DisplayOf(connection_), window, &attributes) == 0 || attributes.map_state != IsViewable)
    return platform::machine::ScreenImage();
  XImage* image = XGetImage(DisplayOf(connection_), window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return platform::machine::ScreenImage();
  platform::machine::ScreenImage picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.At(x, y) = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  XDestroyImage(image);
  return picture;
}

void VirtualDisplay::Click(unsigned long window, int x, int y) {
  Display* display = DisplayOf(connection_);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  XFlush(display);
}

}  // namespace tdlink::testing
