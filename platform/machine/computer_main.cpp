// tdcomputer: starts one simulated computer from its settings file and reports what it holds.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/base/platform_clock.h"
#include "platform/machine/computer_settings.h"

namespace {

void PrepareImage(const platform::ComputerSettings& s) {
  for (const auto& [letter, folder] : s.drives) std::filesystem::create_directories(folder);
}

void Report(const platform::ComputerSettings& s) {
  std::printf("computer %s: Windows %d.%d %s, clock x%g\n", s.name.c_str(), s.windowsMajor, s.windowsMinor,
              s.x64 ? "x64" : "x86", s.timeScale);
  std::printf("  image  %s\n", s.image.string().c_str());
  for (const auto& [letter, folder] : s.drives) {
    std::error_code ec;
    auto space = std::filesystem::space(folder, ec);
    std::printf("  %c:     %s (%llu MiB free)\n", letter, folder.string().c_str(),
                ec ? 0ull : static_cast<unsigned long long>(space.available >> 20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tdcomputer <computer settings file>\n");
    return 2;
  }
  try {
    platform::ComputerSettings settings = platform::LoadComputerSettings(argv[1]);
    platform::PlatformClock::SetTimeScale(settings.timeScale);
    PrepareImage(settings);
    Report(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tdcomputer: %s\n", e.what());
    return 1;
  }
  return 0;
}
