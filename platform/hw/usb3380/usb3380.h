// The USB3380 PCI-to-USB 3.0 device bridge (PCI 10B5:3381) as the controller computer sees it.
//
// PCI side: plug it into a slot by handing it to the HAL as a hal::PciDeviceModel (configuration
// space with the serial EEPROM, BAR 0 with the register window, one level-triggered interrupt
// line; DMA reaches host memory only through the slot's BusMemory). USB side: it is a
// UsbDevicePort, which the cable's device end drives; SetListener tells the model whom to call
// back. Every register and bit, with the meaning the model gives it, is in usb3380_registers.h.
//
// SetListener returns only when no call to the previous listener is under way, so a listener may
// be destroyed after it; it must not be called from inside a listener call.
//
// All state sits behind one lock: the HAL's threads (ISR, DPC, passive callers) and the cable's
// thread may call at the same time. The interrupt line, BusMemory excepted, and the listener are
// called without that lock held; BusMemory is called with it held and must not call back.
#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hal/pci_device_model.h"
#include "platform/hw/usb3380/endpoint_fifo.h"
#include "platform/hw/usb3380/serial_eeprom.h"
#include "platform/hw/usb3380/usb_device_port.h"

namespace platform::hw {

struct Usb3380Settings {
  UCHAR revision = 0xAB;                        // indexed register 3: 0xAB or 0xAA
  std::vector<UCHAR> eeprom = std::vector<UCHAR>(0x4000, 0xFF);  // a power of two in size
  bool eepromThreeByteAddress = false;
  ULONG chipId = 0x33800525;  // register 0x84; 0x23800525 is the USB 2.0 part of the family
  bool legacyLayout = false;  // 0x90 bit 11 reads 0: one direction per endpoint (see the registers)
};

class Usb3380 final : public hal::PciDeviceModel, public UsbDevicePort {
 public:
  explicit Usb3380(Usb3380Settings settings = {});
  ~Usb3380() override;
  Usb3380(const Usb3380&) = delete;
  Usb3380& operator=(const Usb3380&) = delete;

  // hal::PciDeviceModel
  ULONG ReadConfig(ULONG offset, int width) override;
  void WriteConfig(ULONG offset, int width, ULONG value) override;
  ULONG BarSize(int bar) const override;
  ULONG ReadRegister(int bar, ULONG offset, int width) override;
  void WriteRegister(int bar, ULONG offset, int width, ULONG value) override;
  void Attach(hal::BusMemory& memory, hal::InterruptLine& line) override;

  // UsbDevicePort
  void SetListener(UsbDevicePortListener* listener) override;
  void VbusChanged(bool present) override;
  void BusReset(UsbSpeed speed) override;
  void Suspend() override;
  void Resume() override;
  UsbHandshake Setup(const UCHAR (&packet)[8]) override;
  UsbHandshake StatusStage() override;
  UsbOutResult Out(UCHAR endpointAddress, const UCHAR* data, size_t length) override;
  UsbInResult In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) override;
  size_t MaxPacketSize(UCHAR endpointAddress) override;
  size_t OutRoom(UCHAR endpointAddress) override;
  bool Halted(UCHAR endpointAddress) override;

  // Test and machine controls.
  void SetEepromCommandsHang(bool hang);
  std::vector<UCHAR> EepromContents() const;

 private:
  struct Side {  // one direction's register set and FIFO
    ULONG features = 0;
    ULONG irqEnable = 0;
    ULONG status = 0;  // latches only
    EndpointFifo fifo;
  };
  struct Endpoint {
    ULONG config = 0;
    bool byteCountArmed = false;
    Side out, in;  // endpoint 0: `out` holds the register set, the FIFOs are split by direction
    ULONG fifoRegister = 0;
  };
  struct DmaChannel {
    ULONG control = 0;
    ULONG status = 0;  // latches
    ULONG descriptorAddress = 0;
    ULONG count = 0, address = 0, next = 0, flags = 0;  // the current descriptor
    ULONG moved = 0;  // bytes of the current descriptor moved
    size_t chainLeft = 0;  // bytes the chain has yet to move, as its descriptors stood at the start
    bool running = false;
    bool in = false;
    bool interruptOnDone = false;
  };
  enum class ControlPhase { kIdle, kData, kStatus };

  // Everything below runs with mutex_ held.
  ULONG ReadRegisterLocked(ULONG offset, int width);
  void WriteRegisterLocked(ULONG offset, int width, ULONG value);
  bool ReadAligned(ULONG reg, ULONG* value);
  bool WriteAligned(ULONG reg, ULONG value, ULONG laneMask, int width);
  bool ReadEndpointRegister(ULONG reg, ULONG* value);
  bool WriteEndpointRegister(ULONG reg, ULONG value, ULONG laneMask, int width);
  bool ReadDmaRegister(ULONG reg, ULONG* value);
  bool WriteDmaRegister(ULONG reg, ULONG value, ULONG laneMask);
  bool ReadIndexed(ULONG* value);
  bool WriteIndexed(ULONG value);
  ULONG ConfigDword(ULONG aligned) const;

  bool SetBits(const char* name, ULONG* reg, ULONG value, ULONG laneMask, ULONG writable, ULONG readOnly);
  ULONG Status0() const;
  ULONG Status1() const;
  bool LineLevel() const;
  // Bit 12 of 0x28: the level, or the line still held by the interrupt controller until its
  // lowering has been delivered.
  bool LineAsserted() const;
  bool OnBus() const;
  void UsbSideReset();

  Side& RegisterSide(int k, bool inSide) { return inSide ? endpoints_[k].in : endpoints_[k].out; }
  bool Legacy() const { return settings_.legacyLayout; }
  // The direction a register access of endpoint k (1-4) moves data in: its side in the enhanced
  // layout, the endpoint's configured direction in the legacy one.
  bool DirectionIn(int k, bool inSide) const;
  bool LegacyInSideWrite(int k, ULONG off, ULONG value, ULONG laneMask);
  ULONG SideStatus(int k, bool inSide) const;
  bool SideInterrupting(int k, bool inSide) const;
  EndpointFifo& Ep0Fifo() { return ep0DataIn_ ? endpoints_[0].in.fifo : endpoints_[0].out.fifo; }
  size_t MaxPacket(int k, bool inSide) const;
  size_t FifoCapacity(int k, bool inSide) const;
  bool MaxPacketKnown(int k, bool inSide, size_t* maxPacket);
  void WriteResponse(int k, bool inSide, ULONG value);
  void WriteSideStatus(int k, bool inSide, ULONG value);
  void WriteData(int k, bool inSide, ULONG value);
  ULONG ReadData(int k, bool inSide);
  void EndInPacket(int k, EndpointFifo& fifo);
  // An OUT FIFO emptied (by a PIO read or a DMA chain) far enough for a packet again: the host
  // that found it full hears it may retry.
  void NoteOutFifoRoom(int k, size_t roomBefore);
  int FindEndpoint(UCHAR number, bool in) const;

  void StartDma(int channel);
  void PumpDma(int channel);
  void PumpDmaOut(DmaChannel& ch, int k);
  void PumpDmaIn(DmaChannel& ch, int k);
  bool LoadDescriptor(DmaChannel& ch, ULONG address);
  bool AdvanceDescriptor(DmaChannel& ch);
  size_t ChainBytes(const DmaChannel& ch) const;
  void FinishChain(DmaChannel& ch, bool shortEnd, int k);
  void FailDma(DmaChannel& ch, const char* what);

  UsbOutResult OutLocked(UCHAR endpointAddress, const UCHAR* data, size_t length);
  UsbOutResult Ep0Out(const UCHAR* data, size_t length);
  UsbOutResult RegisterCommands(const UCHAR* data, size_t length);
  UsbInResult InLocked(UCHAR endpointAddress, UCHAR* buffer, size_t capacity);
  UsbInResult InFromFifo(EndpointFifo& fifo, size_t maxPacket, UCHAR* buffer, size_t capacity,
                         Side& side, int dmaEndpoint);

  void NotifyReady(UCHAR endpointAddress) { readyPending_ |= 1ull << ((endpointAddress & 0x0F) | ((endpointAddress & 0x80) ? 16 : 0)); }
  void NotePresence();

  // Nothing for AfterChange to do: no listener call pending and the line at the level the
  // registers give (the common case of a register access, which then takes no further locks).
  bool SettledLocked() const;
  // Run after the lock is dropped: the interrupt line and the listener.
  void AfterChange();
  void SignalLine();
  void FlushNotifications();

  mutable std::mutex mutex_;
  hal::BusMemory* memory_ = nullptr;
  hal::InterruptLine* line_ = nullptr;
  UsbDevicePortListener* listener_ = nullptr;
  Usb3380Settings settings_;
  SerialEeprom eeprom_;
  std::array<UCHAR, 4096> config_{};

  ULONG devInit_ = 0, irqEnable0_ = 0, irqEnable1_ = 0, status0Latches_ = 0, status1Latches_ = 0;
  ULONG index_ = 0, scratch_ = 0;
  std::array<ULONG, 24> maxPacket_{};  // [side(0 out,1 in)][endpoint 1-4][speed slot]
  ULONG stdResponse_ = 0, usbControl_ = 0, testControl_ = 0, deviceAddress_ = 0;
  ULONG linkPower_ = 0, isochDelay_ = 0;
  std::array<ULONG, 6> dedicatedConfig_{};
  std::array<ULONG, 8> linkLayer_{};
  ULONG protocolControl_ = 0, protocolSettings_ = 0;
  ULONG setup0123_ = 0, setup4567_ = 0;
  std::array<Endpoint, 5> endpoints_;
  std::array<DmaChannel, 5> dma_;  // index 1-4

  bool vbus_ = false, suspended_ = false;
  UsbSpeed speed_ = UsbSpeed::kNone;
  ControlPhase phase_ = ControlPhase::kIdle;
  bool ep0DataIn_ = false;
  bool hostWaitingStatus_ = false;
  bool presenceSignalled_ = false;

  // Pending listener calls, taken under mutex_ and delivered after it.
  ULONGLONG readyPending_ = 0;
  int presencePending_ = -1;  // -1 none, else the new presence
  bool wakeupPending_ = false;

  std::condition_variable listenerIdle_;
  int listenerCalls_ = 0;  // listener calls under way (SetListener waits for none)

  mutable std::mutex lineMutex_;
  bool lineSignalling_ = false, lineDirty_ = false, lineLevel_ = false, lineLowering_ = false;
  std::thread::id lineSignaller_;        // the thread that set lineSignalling_
  std::condition_variable lineIdle_;     // lineSignalling_ cleared
};

}  // namespace platform::hw
