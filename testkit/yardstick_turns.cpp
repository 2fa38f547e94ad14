#include "testkit/yardstick_turns.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tdlink::bench {

namespace {

constexpr const char* kTurnsEnv = "TDLINK_YARDSTICK_TURNS";
constexpr char kAsk = 'T';
constexpr char kGo = 'G';

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// This process's connection to the yardstick: -1 before the first turn, -2 once there is none.
int turnsConnection = -1;

int ConnectToYardstick() {
  const char* path = std::getenv(kTurnsEnv);
  if (path == nullptr || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return -2;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -2;
}

}  // namespace

YardstickTurns::YardstickTurns(int parties, std::function<void()> round)
    : partyCount_(parties), round_(std::move(round)) {
  char folder[] = "/tmp/tdlink-turns-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return;
  folder_ = folder;
  const std::string path = folder_ + "/turns";
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, parties) != 0)
    return;
  ::setenv(kTurnsEnv, path.c_str(), 1);
  server_ = std::thread([this] { Serve(); });
}

YardstickTurns::~YardstickTurns() {
  ::unsetenv(kTurnsEnv);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    for (int party : parties_) ::shutdown(party, SHUT_RDWR);
  }
  if (server_.joinable()) server_.join();
  for (int party : parties_) ::close(party);
  if (listener_ >= 0) ::close(listener_);
  if (!folder_.empty()) {
    ::unlink((folder_ + "/turns").c_str());
    ::rmdir(folder_.c_str());
  }
}

void YardstickTurns::Serve() {
  std::vector<int> parties;
  while (static_cast<int>(parties.size()) < partyCount_) {
    int party = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (party < 0) return;
    std::lock_guard lock(mutex_);
    parties_.push_back(party);
    parties.push_back(party);
    if (stopping_) return;
  }
  while (AllAsked(parties)) {
    round_();
    for (int party : parties)
      if (::write(party, &kGo, 1) != 1) return;
  }
  // A party has gone: the others wait for no more turns.
  for (int party : parties) ::shutdown(party, SHUT_RDWR);
}

bool YardstickTurns::AllAsked(const std::vector<int>& parties) {
  for (int party : parties) {
    char ask = 0;
    if (::read(party, &ask, 1) != 1 || ask != kAsk) return false;
  }
  return true;
}

void TakeYardstickTurn() {
  // A party that never comes (its computer failed before its first round) must not hold this one
  // for ever: past this the measurement goes on without the yardstick.
  constexpr int kLongestTurnMs = 120'000;
  if (turnsConnection == -1) turnsConnection = ConnectToYardstick();
  if (turnsConnection < 0) return;
  char go = 0;
  pollfd answer{turnsConnection, POLLIN, 0};
  if (::write(turnsConnection, &kAsk, 1) != 1 || ::poll(&answer, 1, kLongestTurnMs) != 1 ||
      ::read(turnsConnection, &go, 1) != 1 || go != kGo)
    EndYardstickTurns();
}

void EndYardstickTurns() {
  if (turnsConnection >= 0) ::close(turnsConnection);
  turnsConnection = -2;
}

}  // namespace tdlink::bench
