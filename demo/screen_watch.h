// What a person sees of a computer of the main job while its user works the programs: at each
// step the computer's screen is saved as a PNG file in the folder $TDLINK_SCREENSHOT_DIR names,
// and, when $TDLINK_SCREEN_SOCKET_DIR names a folder, the screen is served there to the live
// viewer (tdlink-view) as "<computer>.screen", each step then held for a moment so that the eye
// can follow it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/computer_scenario.h"
#include "platform/machine/screen_service.h"

namespace tdlink::demo {

constexpr const char* kScreenshotFolderEnv = "TDLINK_SCREENSHOT_DIR";
constexpr const char* kScreenSocketFolderEnv = "TDLINK_SCREEN_SOCKET_DIR";

// The socket a computer named `computerName` serves its screen on in `folder`.
std::filesystem::path ScreenSocketOf(const std::filesystem::path& folder, const std::string& computerName);

class ScreenWatch {
 public:
  explicit ScreenWatch(platform::machine::ScenarioContext& context);

  // The screen as it is at `step` ("shown", "dropped"): saved as "<computer>-<nn>-<step>.png";
  // the result "screenshots" lists the files saved so far.
  void Show(const std::string& step);

 private:
  platform::machine::ScenarioContext& context_;
  std::filesystem::path pictures_;
  std::unique_ptr<platform::machine::ScreenService> live_;
  std::vector<std::string> saved_;
};

}  // namespace tdlink::demo
