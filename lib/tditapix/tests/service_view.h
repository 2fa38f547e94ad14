// The input service as a test sees it: a client of its own of the service's control device that
// reads the link path, the modes, the LED flags and the edge state the library left there, and
// the exports of the loaded service, through which a test plays the peer's messages, and its
// removal at the end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tdit_test {

class ServiceView {
 public:
  ServiceView();
  ~ServiceView();
  ServiceView(const ServiceView&) = delete;
  ServiceView& operator=(const ServiceView&) = delete;

  bool Open() const { return m_device != INVALID_HANDLE_VALUE; }
  std::string LinkPath();
  std::vector<ULONG> Modes();
  ULONG Leds();
  ULONG EdgeState();
  void SetEdgeState(ULONG edge);
  // The peer's side as the service holds it, 0xFFFFFFFF when it cannot be read.
  ULONG PeerSide();
  // The displays of the peer that have touch, as the peer's touch mask says.
  ULONG64 PeerTouchMask();
  // Stores the peer's side as the peer's announcement would (mirrored there already).
  void SetPeerSide(ULONG side);

 private:
  bool Control(ULONG code, std::vector<BYTE>* record);
  void SetValue(ULONG code, ULONG value);
  HANDLE m_device = INVALID_HANDLE_VALUE;
};

// An export of the loaded "tditdrv.sys" (the service or its stand-in) in this process, or null.
void* ServiceExport(const char* name);
// The service signals one of the events the library registered (its index), as a message of its
// peer would; false when the service is not loaded.
bool SignalFromService(ULONG index);
// Stops and deletes the service "tditdrv" through the service manager; false when it was not
// installed or did not stop.
bool RemoveInstalledService();

}  // namespace tdit_test
