#include "demo/screen_watch.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/machine/screenshot.h"

namespace tdlink::demo {

namespace {

// Long enough for a person at the live viewer to see what a step did.
constexpr auto kHoldForTheEye = std::chrono::milliseconds(1500);

std::filesystem::path FolderFrom(const char* variable) {
  const char* folder = std::getenv(variable);
  return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : std::filesystem::path();
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::filesystem::path ScreenSocketOf(const std::filesystem::path& folder, const std::string& computerName) {
  return folder / (computerName + ".screen");
}

ScreenWatch::ScreenWatch(platform::machine::ScenarioContext& context)
    : context_(context), pictures_(FolderFrom(kScreenshotFolderEnv)) {
  const std::filesystem::path sockets = FolderFrom(kScreenSocketFolderEnv);
  if (sockets.empty()) return;
  std::string error;
  live_ = platform::machine::ScreenService::Start(ScreenSocketOf(sockets, context.ComputerName()), &error);
  if (live_ == nullptr) context.Result("live screen", error);
}

void ScreenWatch::Show(const std::string& step) {
  if (!pictures_.empty()) {
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", saved_.size() + 1);
    const std::filesystem::path file = pictures_ / (LowerCase(context_.ComputerName()) + "-" + number + "-" + step + ".png");
    std::string error;
    if (platform::machine::WritePng(platform::machine::CaptureScreen(), file, &error)) {
      saved_.push_back(file.filename().string());
      std::string list;
      for (const std::string& name : saved_) list += (list.empty() ? "" : " ") + name;
      context_.Result("screenshots", list);
    } else {
      context_.Result("screenshot failed", error);
    }
  }
  if (live_ != nullptr) std::this_thread::sleep_for(kHoldForTheEye);
}

}  // namespace tdlink::demo
