// Joining this computer's end of the cable to the other computer, as its settings' [cable]
// section describes: over a local socket or TCP, listening for the other computer or connecting
// to it. The device model at this computer's end of the cable takes the joined stream at boot
// (TakeCableStream in computer_boot.h).
#pragma once

#include <chrono>

#include "computer_settings.h"

namespace platform::machine {

// Answers a connected stream socket. Listening waits for the other computer; connecting retries
// until it is there. Throws std::runtime_error when `wait` (wall time) passes first, the computer is
// asked to end meanwhile (end_request.h), or the address cannot be used.
int JoinCable(const CableEndpointSettings& cable, std::chrono::milliseconds wait);

}  // namespace platform::machine
