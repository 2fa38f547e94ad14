#include "demo/live_view_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "demo/screen_watch.h"
#include "build_tree_path.h"

extern char** environ;

namespace tdlink::demo {

namespace {

// The computers boot and start their programs before they serve their screens.
constexpr auto kScreensDeadline = std::chrono::minutes(5);
constexpr auto kLookAgain = std::chrono::milliseconds(100);

}  // namespace

LiveViewLaunch::LiveViewLaunch(std::vector<std::string> computerNames) : names_(std::move(computerNames)) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return;
  const char* pictures = std::getenv(kScreenshotFolderEnv);
  sockets_ = pictures != nullptr && *pictures != '\0' ? std::filesystem::path(pictures)
                                                      : std::filesystem::temp_directory_path();
  std::error_code ignored;
  for (const std::string& name : names_) std::filesystem::remove(ScreenSocketOf(sockets_, name), ignored);
  setenv(kScreenSocketFolderEnv, sockets_.c_str(), 1);
  waiter_ = std::thread([this] { StartWhenServed(); });
}

LiveViewLaunch::~LiveViewLaunch() { Stop(); }

void LiveViewLaunch::StartWhenServed() {
  const auto deadline = std::chrono::steady_clock::now() + kScreensDeadline;
  auto allServed = [&] {
    for (const std::string& name : names_) {
      if (!std::filesystem::exists(ScreenSocketOf(sockets_, name))) return false;
    }
    return true;
  };
  while (!allServed()) {
    if (stopping_ || std::chrono::steady_clock::now() > deadline) return Say("the computers never served their screens");
    std::this_thread::sleep_for(kLookAgain);
  }
  std::vector<std::string> arguments{TDLINK_VIEW_FILE};
  for (const std::string& name : names_) arguments.push_back(name + "=" + ScreenSocketOf(sockets_, name).string());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_) return;
  pid_t pid = -1;
  if (posix_spawn(&pid, TDLINK_VIEW_FILE, nullptr, nullptr, argv.data(), environ) != 0) {
    said_ = "tdlink-view could not start";
    return;
  }
  viewer_ = pid;
  said_ = "both screens shown on " + std::string(std::getenv("DISPLAY"));
}

void LiveViewLaunch::Stop() {
  stopping_ = true;
  if (waiter_.joinable()) waiter_.join();
  unsetenv(kScreenSocketFolderEnv);
  std::lock_guard<std::mutex> hold(lock_);
  if (viewer_ <= 0) return;
  int status = 0;
  if (waitpid(viewer_, &status, WNOHANG) == viewer_) {
    // It ended by itself: once a computer went, or at once when it could not show the screens.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said_ = "tdlink-view failed (its message above)";
  } else {
    kill(viewer_, SIGTERM);
    waitpid(viewer_, &status, 0);
  }
  viewer_ = -1;
}

std::string LiveViewLaunch::Said() {
  std::lock_guard<std::mutex> hold(lock_);
  return said_;
}

void LiveViewLaunch::Say(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  said_ = text;
}

}  // namespace tdlink::demo
