// A small PCI function for the HAL's tests: configuration space with identity, BARs and one
// extended register; a 4 KiB register BAR with a scratch register, an interrupt cause register
// and a copy engine that walks a descriptor chain by bus address.
//
// Registers (BAR 0):
//   0x00 ID         read-only kIdValue
//   0x04 SCRATCH    read/write, any width
//   0x08 STATUS     interrupt causes; writing 1s clears them
//   0x0C ENABLE     interrupt enables; the line is asserted while STATUS & ENABLE is nonzero
//   0x10 TRIGGER    write-only: sets causes in STATUS
//   0x20 DESCRIPTOR bus address of the first descriptor
//   0x24 CONTROL    write kStartToDevice or kStartFromDevice: runs the chain at once, then sets
//                   kCauseDmaDone (or kCauseDmaError when a bus access failed)
//   0x28 MOVED      bytes moved by the last chain
// Descriptor (16 bytes, little-endian): bus address, length, bus address of the next descriptor
// (0 ends the chain), reserved. To-device chains fill the device's 64 KiB memory from offset 0;
// from-device chains copy it out from offset 0.
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "platform/hal/pci_device_model.h"

namespace platform::hal::testing {

class TestPciDevice final : public PciDeviceModel {
 public:
  static constexpr USHORT kVendorId = 0x1D0F;
  static constexpr USHORT kDeviceId = 0x7E57;
  static constexpr ULONG kIdValue = 0xC0DE0001;
  static constexpr ULONG kBar0Size = 0x1000;
  static constexpr ULONG kBar2Size = 0x2000;
  static constexpr ULONG kExtendedRegister = 0x260;
  static constexpr ULONG kCauseSoftware = 0x1;
  static constexpr ULONG kCauseDmaDone = 0x2;
  static constexpr ULONG kCauseDmaError = 0x4;
  static constexpr ULONG kStartToDevice = 0x1;
  static constexpr ULONG kStartFromDevice = 0x2;
  static constexpr size_t kMemorySize = 0x10000;
  enum Register : ULONG {
    kId = 0x00,
    kScratch = 0x04,
    kStatus = 0x08,
    kEnable = 0x0C,
    kTrigger = 0x10,
    kDescriptor = 0x20,
    kControl = 0x24,
    kMoved = 0x28,
  };

  struct Access {
    bool write;
    int bar;
    ULONG offset;
    int width;
    ULONG value;
    bool operator==(const Access&) const = default;
  };

  TestPciDevice();

  ULONG ReadConfig(ULONG offset, int width) override;
  void WriteConfig(ULONG offset, int width, ULONG value) override;
  ULONG BarSize(int bar) const override;
  ULONG ReadRegister(int bar, ULONG offset, int width) override;
  void WriteRegister(int bar, ULONG offset, int width, ULONG value) override;
  void Attach(BusMemory& memory, InterruptLine& line) override;

  // Register accesses (bar >= 0) and configuration accesses (bar -1), in order.
  std::vector<Access> Accesses() const;
  void ClearAccesses();
  std::vector<UCHAR> Memory(size_t length) const;
  void FillMemory(const std::vector<UCHAR>& bytes);

 private:
  void UpdateLine();  // with lock_ held
  void RunChain(bool toDevice);  // with lock_ held

  mutable std::mutex lock_;
  std::array<UCHAR, 4096> config_{};
  ULONG scratch_ = 0;
  ULONG status_ = 0;
  ULONG enable_ = 0;
  ULONG descriptor_ = 0;
  ULONG moved_ = 0;
  std::vector<UCHAR> memory_;
  std::vector<Access> accesses_;
  BusMemory* bus_ = nullptr;
  InterruptLine* line_ = nullptr;
};

}  // namespace platform::hal::testing
