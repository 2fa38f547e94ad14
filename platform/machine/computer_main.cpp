// tdcomputer: boots one simulated computer from its settings file, reports what it runs, and shuts
// it down. With --install, the deliverables of a build (its deliverables.manifest) are installed
// into the computer's image first, as a setup would. With --run, the computer keeps running until
// it is asked to end (SIGTERM, or SIGINT from Ctrl+C); either signal, during boot too, ends it
// cleanly: shut down in reverse with the unload leak checks, the hive written, "shut down" printed.
// A running computer serves its screen to viewers (tdlink-view) on "screen.socket" in its image.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "../base/utf16_text.h"
#include "../kernel/driver_loader.h"
#include "computer_boot.h"
#include "computer_settings.h"
#include "end_request.h"
#include "install_step.h"
#include "ps2_boot_models.h"
#include "screen_service.h"

namespace {

void Report(const platform::machine::Computer& computer) {
  const platform::ComputerSettings& s = computer.Settings();
  std::printf("computer %s: Windows %d.%d %s, clock x%g, user %s\n", s.name.c_str(), s.windowsMajor, s.windowsMinor,
              s.x64 ? "x64" : "x86", s.timeScale, s.administrator ? "administrator" : "standard");
  std::printf("  image  %s\n", s.image.string().c_str());
  for (const auto& [letter, folder] : s.drives) {
    std::error_code ec;
    auto space = std::filesystem::space(folder, ec);
    std::printf("  %c:     %s (%llu MiB free)\n", letter, folder.string().c_str(),
                ec ? 0ull : static_cast<unsigned long long>(space.available >> 20));
  }
  for (const std::u16string& driver : platform::kernel::LoadedServiceDrivers())
    std::printf("  driver %s\n", platform::NarrowUtf16(driver).c_str());
  for (const std::string& failure : computer.BootFailures()) std::printf("  failed %s\n", failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  platform::machine::InstallEndRequestHandler();
  const char* manifest = nullptr;
  bool run = false;
  int next = 1;
  if (next < argc && std::strcmp(argv[next], "--run") == 0) {
    run = true;
    ++next;
  }
  if (next + 1 < argc && std::strcmp(argv[next], "--install") == 0) {
    manifest = argv[next + 1];
    next += 2;
  }
  if (argc != next + 1) {
    std::fprintf(stderr, "usage: tdcomputer [--run] [--install <deliverables manifest>] <computer settings file>\n");
    return 2;
  }
  try {
    platform::ComputerSettings settings = platform::LoadComputerSettings(argv[next]);
    std::vector<platform::machine::Deliverable> deliverables;
    if (manifest != nullptr) deliverables = platform::machine::ReadDeliverablesManifest(manifest);
    platform::machine::Computer computer(settings, manifest != nullptr ? &deliverables : nullptr);
    Report(computer);
    if (run) {
      std::string error;
      std::unique_ptr<platform::machine::ScreenService> screen =
          platform::machine::ScreenService::Start(settings.image / "screen.socket", &error,
                                                  platform::machine::TypeOnPs2Keyboard);
      if (screen != nullptr) std::printf("  screen %s\n", screen->Path().string().c_str());
      else std::printf("  no screen for viewers: %s\n", error.c_str());
      std::printf("  running until asked to end\n");
      std::fflush(stdout);
      while (!platform::machine::WaitForEndRequest(std::chrono::hours(24))) {
      }
    }
    computer.Shutdown();
    std::printf("computer %s: shut down\n", settings.name.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tdcomputer: %s\n", e.what());
    return 1;
  }
  return 0;
}
