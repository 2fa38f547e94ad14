// The controller-side drivers' register sequences as a test script, and the test doubles around
// the bridge: bus memory for DMA, an interrupt line that can be waited for, a port listener.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/hw/usb3380/usb3380.h"

namespace platform::hw::testing {

class TestBusMemory : public hal::BusMemory {
 public:
  // One mapped range at `base`.
  std::vector<UCHAR>& Map(ULONG base, size_t length) { return ranges_[base] = std::vector<UCHAR>(length); }
  bool ReadBus(ULONG address, void* buffer, size_t length) override {
    UCHAR* p = Find(address, length);
    if (p) std::memcpy(buffer, p, length);
    return p != nullptr;
  }
  bool WriteBus(ULONG address, const void* buffer, size_t length) override {
    UCHAR* p = Find(address, length);
    if (p) std::memcpy(p, buffer, length);
    return p != nullptr;
  }

 private:
  UCHAR* Find(ULONG address, size_t length) {
    for (auto& [base, bytes] : ranges_)
      if (address >= base && address + length <= base + bytes.size()) return bytes.data() + (address - base);
    return nullptr;
  }
  std::map<ULONG, std::vector<UCHAR>> ranges_;
};

// The interrupt line; a test can wait for it to be raised.
class TestLine : public hal::InterruptLine {
 public:
  void Raise() override {
    std::lock_guard<std::mutex> guard(mutex_);
    asserted = true;
    ++raises_;
    changed_.notify_all();
  }
  void Lower() override {
    if (onLower) onLower();
    std::lock_guard<std::mutex> guard(mutex_);
    asserted = false;
  }
  // Waits until the line is asserted by a raise after the one in `*seen`, which it updates.
  bool WaitRaisedAfter(uint64_t* seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool raised = changed_.wait_for(lock, std::chrono::seconds(20), [&] { return asserted && raises_ != *seen; });
    *seen = raises_;
    return raised;
  }
  bool asserted = false;
  std::function<void()> onLower;  // runs as the lowering reaches the line, before it falls

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t raises_ = 0;
};

class TestListener : public UsbDevicePortListener {
 public:
  void BusPresenceChanged(bool p) override { present = p; }
  void EndpointReady(UCHAR address) override { ready.push_back(address); }
  void RemoteWakeup() override { ++wakeups; }
  bool Ready(UCHAR address) const { return std::find(ready.begin(), ready.end(), address) != ready.end(); }
  bool present = false;
  std::vector<UCHAR> ready;
  int wakeups = 0;
};

inline std::vector<UCHAR> Pattern(size_t length, UCHAR seed) {
  std::vector<UCHAR> v(length);
  for (size_t i = 0; i < length; ++i) v[i] = static_cast<UCHAR>(seed + i * 7);
  return v;
}

class DriverScript {
 public:
  explicit DriverScript(Usb3380& chip) : bridge(chip) {}

  ULONG R(ULONG offset) { return bridge.ReadRegister(0, offset, 4); }
  void W(ULONG offset, ULONG value) { bridge.WriteRegister(0, offset, 4, value); }
  void Indexed(ULONG index, ULONG value) {
    W(0x30, index);
    W(0x34, value);
  }

  // Endpoint k created the way the library creates a bulk endpoint of the given address.
  void CreateBulk(int k, UCHAR address, ULONG maxPacket) {
    bool in = address & 0x80;
    ULONG block = 0x300 + 0x20 * k + (in ? 0xC0 : 0);
    W(0x300 + 0x20 * k, R(0x300 + 0x20 * k) | (2u << (in ? 12 : 8)) | (in ? 0x4000 : 0x400) | (address & 0x0F));
    W(block + 0x04, 0x8400);
    W(block + 0x04, 0x01);
    for (ULONG s = 0; s < 3; ++s) Indexed((in ? 0x60 : 0x20) + 16 * (k - 1) + s, maxPacket);
    if (in) W(0x500 + 0x20 * k, (R(0x500 + 0x20 * k) & 0xFFFF) | (0x240u << 16) | (5u << 16));
    W(block + 0x0C, 0x23F);
    W(0x10, R(0x10) | 0x1E001E);  // the configuration step enables the endpoint interrupts
  }

  std::vector<UCHAR> ReadPio(ULONG dataRegister, size_t bytes) {
    std::vector<UCHAR> out;
    for (size_t i = 0; i < (bytes + 3) / 4; ++i) {
      ULONG v = R(dataRegister);
      out.insert(out.end(), reinterpret_cast<UCHAR*>(&v), reinterpret_cast<UCHAR*>(&v) + 4);
    }
    out.resize(bytes);
    return out;
  }

  // The library's PIO writer: whole words, then the last 0-3 bytes through the byte-count field.
  void WritePio(ULONG block, ULONG dataRegister, const std::vector<UCHAR>& data, bool endPacket) {
    size_t words = data.size() / 4;
    for (size_t i = 0; i < words; ++i) {
      ULONG v;
      std::memcpy(&v, &data[i * 4], 4);
      W(dataRegister, v);
    }
    if (!endPacket) return;
    size_t rest = data.size() - words * 4;
    ULONG last = 0;
    if (rest != 0) std::memcpy(&last, data.data() + words * 4, rest);
    bridge.WriteRegister(0, block + 2, 2, static_cast<ULONG>(rest));
    W(dataRegister, last);
  }

  static void Descriptor(std::vector<UCHAR>& ring, size_t slot, ULONG control, ULONG address, ULONG next) {
    ULONG d[4] = {control, address, next, 0};
    std::memcpy(&ring[slot * 16], d, 16);
  }

  // Bytes done, computed from the channel registers as the library does.
  ULONG DmaBytesDone(ULONG channel, ULONG ringBase, const std::vector<UCHAR>& ring) {
    ULONG current = R(channel + 0x18);
    ULONG done = R(channel + 0x14);
    ULONG d[4];
    std::memcpy(d, &ring[current - ringBase], 16);
    done -= d[1];
    for (ULONG at = ringBase; at < current; at += 16) {
      std::memcpy(d, &ring[at - ringBase], 16);
      done += d[0] & 0xFFFFFF;
    }
    return done;
  }

  Usb3380& bridge;
};

}  // namespace platform::hw::testing
