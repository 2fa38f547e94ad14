// Values both ends of the cable share: bus speeds, the outcome of a transfer, and the settings of a
// cable. The host-controller model and the bridge model use these names on their side of the wire.
#pragma once

#include <array>
#include <cstdint>

namespace platform::cable {

// Numbered as device controllers report them (1 full, 2 high, 3 SuperSpeed).
enum class UsbSpeed : uint8_t { Full = 1, High = 2, Super = 3 };

constexpr bool IsValidSpeed(uint8_t value) { return value >= 1 && value <= 3; }

// Signalling rate of the bus at a speed.
constexpr uint64_t BusBitsPerSecond(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::Full: return 12'000'000ull;
    case UsbSpeed::High: return 480'000'000ull;
    case UsbSpeed::Super: return 5'000'000'000ull;
  }
  return 0;
}

// How a transfer ended.
enum class CableStatus : uint8_t {
  Success,
  Stall,         // the device answered with a STALL handshake (or the endpoint is halted)
  Cancelled,     // cancelled by its submitter, or ended by a bus reset
  Disconnected,  // the device left the bus or the cable was unplugged
  Babble,        // the device sent more than the host asked for
};

// The eight bytes of a SETUP packet as they travel on the bus.
using SetupBytes = std::array<uint8_t, 8>;

constexpr uint16_t SetupLength(const SetupBytes& setup) {
  return static_cast<uint16_t>(setup[6] | (setup[7] << 8));
}
constexpr bool SetupIsDeviceToHost(const SetupBytes& setup) { return (setup[0] & 0x80) != 0; }

struct CableSettings {
  // Pace each direction at the negotiated bus speed's signalling rate (measured in platform time,
  // so a faster platform clock runs the bus faster too). Off: as fast as the stream carries.
  bool capAtBusSpeed = false;
  // Device end: OUT packets count as taken (acknowledged to the host, whose transfer ends with its
  // last acknowledged packet) only when the model pops or takes them, not as they arrive.
  // A model that lets the host send ahead of its own room keeps the host's transfers open until
  // their bytes are really in.
  bool acknowledgeOutWhenTaken = false;
};

// Endpoint addresses carry the direction in bit 7; numbers 1..15 are data endpoints.
constexpr bool IsDataOutEndpoint(uint8_t address) { return address >= 0x01 && address <= 0x0F; }
constexpr bool IsDataInEndpoint(uint8_t address) { return address >= 0x81 && address <= 0x8F; }
constexpr bool IsDataEndpoint(uint8_t address) {
  return IsDataOutEndpoint(address) || IsDataInEndpoint(address);
}

}  // namespace platform::cable
