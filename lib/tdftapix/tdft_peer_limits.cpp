#include "tdft_peer_limits.h"

#include <mutex>

namespace {

struct PeerLimitsSetting {
  std::mutex lock;
  TdftPeerLimits limits = TDFT_DEFAULT_PEER_LIMITS;
};

PeerLimitsSetting& Setting() {
  static PeerLimitsSetting setting;
  return setting;
}

}  // namespace

TdftPeerLimits TdftCurrentPeerLimits() {
  std::lock_guard<std::mutex> hold(Setting().lock);
  return Setting().limits;
}

void TdftSetPeerLimits(const TdftPeerLimits& limits) {
  std::lock_guard<std::mutex> hold(Setting().lock);
  Setting().limits = limits;
}
