// tdcomputer as the main job runs it: booted from a settings file, running until asked to end, and
// then ending cleanly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include "build_tree_path.h"

extern char** environ;

namespace {

class ComputerMainTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tdcomputer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::ofstream(root_ / "computer.ini") << "[computer]\nname = TDMAIN\nimage = img\n[drives]\nC = C\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Reads the program's output until it contains `text` or `deadline` passes.
  bool ReadUntil(int fd, const std::string& text, std::chrono::steady_clock::time_point deadline) {
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  std::filesystem::path root_;
  std::string output_;
};

TEST_P(ComputerMainTest, RunsUntilAskedToEndThenShutsDownCleanly) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::string program = TDCOMPUTER_FILE, run = "--run", settings = (root_ / "computer.ini").string();
  char* argv[] = {program.data(), run.data(), settings.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_EQ(rc, 0);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool running = ReadUntil(out[0], "running until asked to end\n", deadline);
  ::kill(pid, running ? GetParam() : SIGKILL);
  bool shutDown = running && ReadUntil(out[0], "computer TDMAIN: shut down\n", deadline);
  if (!shutDown) ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(out[0]);

  EXPECT_TRUE(running) << output_;
  EXPECT_TRUE(shutDown) << output_;
  ASSERT_TRUE(WIFEXITED(status)) << output_;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output_;
}

INSTANTIATE_TEST_SUITE_P(EndSignals, ComputerMainTest, ::testing::Values(SIGTERM, SIGINT));

}  // namespace
