#include "live_viewer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "../win32/user32/input_types.h"
#include "screen_client.h"

namespace platform::machine {
namespace {

constexpr int kRefreshMilliseconds = 30;

// The X buttons as the computer's mouse buttons: 1 left, 2 middle, 3 right.
uint32_t ButtonFlags(unsigned int button, bool down) {
  switch (button) {
    case Button1: return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    case Button2: return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    case Button3: return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    default: return 0;
  }
}

// The virtual key of an X key, 0 for one the computer's keyboard does not have here.
uint32_t VirtualKeyOf(KeySym symbol) {
  if (symbol >= XK_a && symbol <= XK_z) return static_cast<uint32_t>('A' + (symbol - XK_a));
  if (symbol >= XK_A && symbol <= XK_Z) return static_cast<uint32_t>('A' + (symbol - XK_A));
  if (symbol >= XK_0 && symbol <= XK_9) return static_cast<uint32_t>('0' + (symbol - XK_0));
  if (symbol >= XK_F1 && symbol <= XK_F12) return 0x70 + static_cast<uint32_t>(symbol - XK_F1);
  switch (symbol) {
    case XK_Return: return 0x0D;
    case XK_Escape: return 0x1B;
    case XK_Tab: return 0x09;
    case XK_BackSpace: return 0x08;
    case XK_space: return 0x20;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    case XK_Delete: return 0x2E;
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: return 0x12;
    default: return 0;
  }
}

struct ComputerWindow {
  std::string name;
  std::unique_ptr<ScreenClient> screen;
  Window window = 0;
  XImage* image = nullptr;
  bool open = true;
};

}  // namespace

struct LiveViewer::State {
  Display* display = nullptr;
  Atom deleteWindow = 0;
  std::vector<ComputerWindow> windows;

  bool OpenWindow(ComputerWindow& w, std::string* error);
  bool Refresh(ComputerWindow& w);
  bool Forward(const XEvent& event);
  void DropImage(ComputerWindow& w);
};

void LiveViewer::State::DropImage(ComputerWindow& w) {
  if (w.image == nullptr) return;
  std::free(w.image->data);
  w.image->data = nullptr;
  XDestroyImage(w.image);
  w.image = nullptr;
}

bool LiveViewer::State::OpenWindow(ComputerWindow& w, std::string* error) {
  const win32::gdi32::PixelSurface* frame = w.screen->Frame();
  if (frame == nullptr) {
    *error = "no frame from " + w.name;
    return false;
  }
  const int screen = DefaultScreen(display);
  w.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(frame->width),
                                 static_cast<unsigned>(frame->height), 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
  const std::string title = "tdlink-view: " + w.name;
  XStoreName(display, w.window, title.c_str());
  XSelectInput(display, w.window,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask);
  XSetWMProtocols(display, w.window, &deleteWindow, 1);
  XMapWindow(display, w.window);
  return Refresh(w);
}

// Puts the computer's screen composed now into the window, row for row: a 32 bpp surface is what
// a 24-bit TrueColor X image holds.
bool LiveViewer::State::Refresh(ComputerWindow& w) {
  const win32::gdi32::PixelSurface* frame = w.screen->Frame();
  if (frame == nullptr) return false;
  if (w.image == nullptr || w.image->width != frame->width || w.image->height != frame->height) {
    DropImage(w);
    const size_t bytes = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 4;
    auto* data = static_cast<char*>(std::malloc(bytes));
    if (data == nullptr) return false;
    const int screen = DefaultScreen(display);
    w.image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                           ZPixmap, 0, data, static_cast<unsigned>(frame->width), static_cast<unsigned>(frame->height),
                           32, frame->width * 4);
    if (w.image == nullptr) {
      std::free(data);
      return false;
    }
    XResizeWindow(display, w.window, static_cast<unsigned>(frame->width), static_cast<unsigned>(frame->height));
  }
  for (LONG y = 0; y < frame->height; ++y)
    std::memcpy(w.image->data + static_cast<size_t>(y) * static_cast<size_t>(w.image->bytes_per_line), frame->Row(y),
                static_cast<size_t>(frame->width) * 4);
  XPutImage(display, w.window, DefaultGC(display, DefaultScreen(display)), w.image, 0, 0, 0, 0,
            static_cast<unsigned>(frame->width), static_cast<unsigned>(frame->height));
  return true;
}

bool LiveViewer::State::Forward(const XEvent& event) {
  for (ComputerWindow& w : windows) {
    if (w.window != event.xany.window || !w.open) continue;
    switch (event.type) {
      case ButtonPress:
      case ButtonRelease: {
        const uint32_t flags = ButtonFlags(event.xbutton.button, event.type == ButtonPress);
        return flags == 0 || w.screen->Mouse(event.xbutton.x, event.xbutton.y, flags);
      }
      case MotionNotify:
        return w.screen->Mouse(event.xmotion.x, event.xmotion.y, 0);
      case KeyPress:
      case KeyRelease: {
        XKeyEvent key = event.xkey;
        const uint32_t vk = VirtualKeyOf(XLookupKeysym(&key, 0));
        return vk == 0 || w.screen->Key(vk, event.type == KeyRelease);
      }
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
          w.open = false;
          XDestroyWindow(display, w.window);
        }
        return true;
      default:
        return true;
    }
  }
  return true;
}

LiveViewer::LiveViewer() : state_(std::make_unique<State>()) {}

LiveViewer::~LiveViewer() {
  for (ComputerWindow& w : state_->windows) state_->DropImage(w);
  if (state_->display != nullptr) XCloseDisplay(state_->display);
}

std::unique_ptr<LiveViewer> LiveViewer::Open(const std::vector<ViewedComputer>& computers, std::string* error) {
  std::unique_ptr<LiveViewer> viewer(new LiveViewer());
  State& state = *viewer->state_;
  state.display = XOpenDisplay(nullptr);
  if (state.display == nullptr) {
    *error = "cannot open the X display";
    return nullptr;
  }
  const int screen = DefaultScreen(state.display);
  Visual* visual = DefaultVisual(state.display, screen);
  if (DefaultDepth(state.display, screen) < 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
      visual->blue_mask != 0xFF) {
    *error = "the X display is no 24-bit TrueColor display";
    return nullptr;
  }
  state.deleteWindow = XInternAtom(state.display, "WM_DELETE_WINDOW", False);
  for (const ViewedComputer& computer : computers) {
    ComputerWindow w;
    w.name = computer.name;
    w.screen = ScreenClient::Connect(computer.screenSocket, error);
    if (w.screen == nullptr) return nullptr;
    state.windows.push_back(std::move(w));
    if (!state.OpenWindow(state.windows.back(), error)) return nullptr;
  }
  XFlush(state.display);
  return viewer;
}

std::string LiveViewer::Run(const std::function<bool()>& keepRunning) {
  State& state = *state_;
  pollfd x{ConnectionNumber(state.display), POLLIN, 0};
  while (keepRunning()) {
    while (XPending(state.display) > 0) {
      XEvent event;
      XNextEvent(state.display, &event);
      if (!state.Forward(event)) return "a computer has gone";
    }
    bool anyOpen = false;
    for (ComputerWindow& w : state.windows) {
      if (!w.open) continue;
      anyOpen = true;
      if (!state.Refresh(w)) return w.name + " has gone";
    }
    if (!anyOpen) return "every window closed";
    XFlush(state.display);
    poll(&x, 1, kRefreshMilliseconds);
  }
  return "asked to end";
}

}  // namespace platform::machine
