#include "testkit/usb3380_host_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace udev_test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

void Put16(std::vector<UCHAR>& v, size_t at, USHORT value) {
  v[at] = static_cast<UCHAR>(value);
  v[at + 1] = static_cast<UCHAR>(value >> 8);
}

}  // namespace

std::vector<UCHAR> Configuration(const std::vector<EndpointLayout>& endpoints, bool companions, UCHAR attributes) {
  std::vector<UCHAR> c = {9, 2, 0, 0, 1, 1, 0, attributes, 50, 9, 4, 0, 0, static_cast<UCHAR>(endpoints.size()),
                          0xFF, 0, 0, 0};
  for (const EndpointLayout& e : endpoints) {
    size_t at = c.size();
    c.insert(c.end(), {7, 5, e.address, e.attributes, 0, 0, 0});
    Put16(c, at + 4, e.maxPacket);
    if (companions) c.insert(c.end(), {6, 0x30, e.burst, 0, 0, 0});
  }
  Put16(c, 2, static_cast<USHORT>(c.size()));
  return c;
}

std::array<UCHAR, 8> SetupPacket(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length) {
  return {requestType,
          request,
          static_cast<UCHAR>(value),
          static_cast<UCHAR>(value >> 8),
          static_cast<UCHAR>(index),
          static_cast<UCHAR>(index >> 8),
          static_cast<UCHAR>(length),
          static_cast<UCHAR>(length >> 8)};
}

// ---------------------------------------------------------------------------------------------

HostPort::HostPort(platform::hw::Usb3380& chip) : chip_(chip) { chip_.SetListener(this); }

HostPort::~HostPort() { chip_.SetListener(nullptr); }

void HostPort::BusPresenceChanged(bool present) {
  std::lock_guard<std::mutex> guard(mutex_);
  present_ = present;
  ++notices_;
  changed_.notify_all();
}

void HostPort::EndpointReady(UCHAR) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++notices_;
  changed_.notify_all();
}

void HostPort::RemoteWakeup() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++remoteWakeups_;
}

int HostPort::RemoteWakeups() {
  std::lock_guard<std::mutex> guard(mutex_);
  return remoteWakeups_;
}

bool HostPort::Present() {
  std::lock_guard<std::mutex> guard(mutex_);
  return present_;
}

// The deadline is for each wait, not for the whole transfer: a large transfer on a loaded machine
// may take longer than it in all, but a device that is moving never leaves a wait that long.
template <class F>
auto HostPort::Retry(F attempt) -> decltype(attempt()) {
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      seen = notices_;
    }
    auto result = attempt();
    if (!result.nak) return result;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kDeadline, [&] { return notices_ != seen; })) {
      ADD_FAILURE() << "the device never became ready";
      return result;
    }
  }
}

UsbHandshake HostPort::Setup(const std::array<UCHAR, 8>& setup) {
  UCHAR packet[8];
  std::memcpy(packet, setup.data(), 8);
  return chip_.Setup(packet);
}

UsbHandshake HostPort::StatusStage() {
  struct R {
    bool nak;
    UsbHandshake h;
  };
  return Retry([&] {
           UsbHandshake h = chip_.StatusStage();
           return R{h == UsbHandshake::kNak, h};
         })
      .h;
}

bool HostPort::Out(UCHAR address, const std::vector<UCHAR>& data) {
  size_t sent = 0;
  struct R {
    bool nak;
    UsbHandshake h;
  };
  R r = Retry([&] {
    platform::hw::UsbOutResult o = chip_.Out(address, data.data() + sent, data.size() - sent);
    sent += o.accepted;
    bool more = o.handshake == UsbHandshake::kNak || (o.handshake == UsbHandshake::kAck && sent < data.size());
    return R{more, o.handshake};
  });
  return r.h == UsbHandshake::kAck && sent == data.size();
}

std::vector<UCHAR> HostPort::In(UCHAR address, size_t length, bool* shortPacket) {
  std::vector<UCHAR> got(length);
  size_t have = 0;
  bool ended = false;
  struct R {
    bool nak;
  };
  Retry([&] {
    platform::hw::UsbInResult in = chip_.In(address, got.data() + have, length - have);
    have += in.length;
    ended = in.shortPacket;
    bool more = (in.handshake == UsbHandshake::kNak || in.handshake == UsbHandshake::kAck) && !ended && have < length;
    return R{more};
  });
  got.resize(have);
  if (shortPacket != nullptr) *shortPacket = ended;
  return got;
}

ControlResult HostPort::Control(const std::array<UCHAR, 8>& setup, const std::vector<UCHAR>& out) {
  ControlResult result;
  EXPECT_EQ(Setup(setup), UsbHandshake::kAck);
  USHORT length = static_cast<USHORT>(setup[6] | setup[7] << 8);
  struct R {
    bool nak;
    UsbHandshake h;
  };
  if (length != 0 && (setup[0] & 0x80)) {
    std::vector<UCHAR> got(length);
    size_t have = 0;
    bool ended = false;
    R r = Retry([&] {
      platform::hw::UsbInResult in = chip_.In(0x80, got.data() + have, length - have);
      have += in.length;
      ended = in.shortPacket;
      bool more = (in.handshake == UsbHandshake::kNak || in.handshake == UsbHandshake::kAck) && !ended && have < length;
      return R{more, in.handshake};
    });
    got.resize(have);
    result.data = got;
    if (r.h == UsbHandshake::kStall) {
      result.handshake = UsbHandshake::kStall;
      return result;
    }
  } else if (!out.empty()) {
    size_t sent = 0;
    R r = Retry([&] {
      platform::hw::UsbOutResult o = chip_.Out(0x00, out.data() + sent, out.size() - sent);
      sent += o.accepted;
      bool more = o.handshake == UsbHandshake::kNak || (o.handshake == UsbHandshake::kAck && sent < out.size());
      return R{more, o.handshake};
    });
    if (r.h == UsbHandshake::kStall) {
      result.handshake = UsbHandshake::kStall;
      return result;
    }
  }
  result.handshake = StatusStage();
  return result;
}

// ---------------------------------------------------------------------------------------------

ULONG ChipBus::ReadRegister(int bar, ULONG offset, int width) {
  ULONG value = chip_.ReadRegister(bar, offset, width);
  std::function<void(ULONG)> hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    hook = onRead_;
  }
  if (hook) hook(offset);
  return value;
}

void ChipBus::WriteRegister(int bar, ULONG offset, int width, ULONG value) {
  if (StartsDmaChain(bar, offset, width, value)) ++dmaChainsStarted_;
  chip_.WriteRegister(bar, offset, width, value);
}

void ChipBus::OnRead(std::function<void(ULONG offset)> hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  onRead_ = std::move(hook);
}

bool StartsDmaChain(int bar, ULONG offset, int width, ULONG value) {
  constexpr ULONG kFirstDmaStatus = 0x184, kDmaStride = 0x20, kStart = 1;
  if (bar != 0 || width != 4 || offset < kFirstDmaStatus || offset >= kFirstDmaStatus + 4 * kDmaStride) return false;
  return (offset - kFirstDmaStatus) % kDmaStride == 0 && (value & kStart) != 0;
}

}  // namespace udev_test
