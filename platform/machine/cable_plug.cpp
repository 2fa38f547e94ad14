#include "cable_plug.h"

#include <mutex>

namespace platform::machine {
namespace {

std::mutex thePlugLock;
CablePlug* thePlug = nullptr;

template <typename Act>
bool WithPlug(Act act) {
  std::lock_guard hold(thePlugLock);
  if (thePlug == nullptr) return false;
  act(*thePlug);
  return true;
}

}  // namespace

void OfferCablePlug(CablePlug* plug) {
  std::lock_guard hold(thePlugLock);
  thePlug = plug;
}

bool PullOutTheCable() {
  return WithPlug([](CablePlug& plug) { plug.PullOut(); });
}

bool PlugTheCableBack() {
  return WithPlug([](CablePlug& plug) { plug.PlugBack(); });
}

}  // namespace platform::machine
