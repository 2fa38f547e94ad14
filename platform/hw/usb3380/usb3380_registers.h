// The register file of the USB3380 model: every register the controller-side drivers read or
// write, with the meaning the model gives each bit and why that meaning follows from what the
// drivers do. Anything not listed here is unknown to the model: an access to it is reported with
// platform::VerifierFail and refused (reads answer 0). A write that sets a bit the table gives no
// meaning is reported the same way, except in the write-1-to-clear status registers 0x28/0x2C,
// where acknowledging a cause the model never raises is harmless. Read-only bits are ignored on
// write, because the drivers write back what they read.
//
// The chip runs its enhanced endpoint layout (0x90 bit 11 reads 1) unless the model is built with
// the legacy (NET2280-compatible) one, which the library also drives (the controller driver
// refuses it). What differs in the legacy layout is written "Legacy:" below; it is only what the
// library does there: each endpoint 1-4 has one direction and one register set, at its base block.
//
// Global registers (BAR 0)
// 0x00 device init. Written 0x33 to reset the USB side. Bit 1 resets the USB side (every FIFO
//      flushed, every DMA chain stopped, NAK and short-packet state dropped), bit 4 flushes the
//      FIFOs; bits 0 and 5 (clock and PCI side enables, which the drivers always keep on) are
//      stored. Bits 1 and 4 read 0. The drivers then zero every other register themselves.
// 0x10 PCI interrupt enables 0: bit 0 endpoint 0, bits 1-4 OUT side of endpoint k (bit k),
//      bits 17-20 IN side (bit 16+k), bit 7 SETUP. Written 0, 0x81 and ORed with 0x1E001E.
// 0x14 PCI interrupt enables 1: bit 31 the PCI interrupt master enable (the ISR clears it and the
//      DPC sets it again), bit 1 resume, 2 suspend-request change, 4 root-port reset, 6 control
//      status phase, 7 VBUS change, 9-12 DMA channels 1-4 (accepted; see 0x2C).
// 0x28 interrupt status 0. Bit 0 / bits 1-4 / bits 17-20: endpoint summaries, set while the
//      endpoint side's status AND its interrupt enable is nonzero. They are not latches: the DPC
//      services an endpoint and re-reads 0x28 without acknowledging it there, so the bit must fall
//      when the endpoint's own status is cleared or its interrupt disabled. Writes to them change
//      nothing. Bit 7 SETUP packet arrived (latch, write 1 to clear). Bits 8-10 accepted as
//      acknowledgements (the deconstruct writes them) and never raised. Bit 12 the interrupt is
//      asserted (read-only): the line level, which the ISR tests before it claims the interrupt.
//      It stays set until a falling line has reached the interrupt controller, as a wire's level
//      does: an ISR running in between would otherwise decline a line the controller still sees
//      asserted, which the HAL reports as an interrupt storm.
// 0x2C interrupt status 1 (write 1 to clear): bit 1 resume signalling seen, bit 2 suspend-request
//      change, bit 3 suspend requested (a level, read-only: the library acknowledges 0x05 and
//      then tells suspend from resume by it), bit 4 root-port reset, bit 6 control status phase
//      (the host began the status stage; re-raised while the host keeps retrying a NAKed status
//      stage, as the host's continuous retries would), bit 7 VBUS changed. Bits 9-12 (DMA
//      channels) read 0: in the enhanced layout a finished chain is reported through its
//      endpoint (status bit 14), which is where the library's endpoint records listen.
//      Legacy: bit 8+k is set while DMA channel k's chain has finished with an interrupt (its
//      status bit 25); it falls when the channel's status is cleared, which is how the library
//      acknowledges it. The legacy records listen there (and the enable writes 0x14 bits 9-12).
// The interrupt line is asserted while 0x14 bit 31 is set and (0x28 AND 0x10) or (0x2C AND 0x14,
//      bit 31 aside) is nonzero; it is level-triggered and falls as soon as that ends.
// 0x30 index for 0x34. Any value may be written (the library restores what it read); the index
//      is checked when 0x34 is used.
// 0x34 indexed register: 3 chip revision (read-only, 0xAB or 0xAA as the model was built);
//      11 scratch (32 bits, read-write; the library keeps a workaround's state in bits 28-31);
//      0x20+16(k-1)+s OUT and 0x60+16(k-1)+s IN max packet size of endpoint k, bits 0-10, for
//      s = 0 high speed, 1 full speed, 2 SuperSpeed (the library writes the same value to all
//      three, so which is which only matters to the model, which uses the current speed's).
// 0x80 standard-response control: bit 16 the chip answers SET_FEATURE(TEST_MODE) itself (no
//      SETUP interrupt, the status stage is acknowledged at once).
// 0x84 chip id (read-only): 0x33800525, or what the model was built with. The library takes
//      0x23800525 to mean the USB 2.0 part of the family and only then reports bcdUSB 0x0200.
// 0x8C USB control: bit 1 device remote wake-up enable, bit 3 USB detect enable (the pull-up:
//      with VBUS present the host sees the device), bit 10 VBUS present (read-only), bit 11
//      root-port wake-up enable (stored).
// 0x90 USB status (read-only but bit 5): bit 6 full speed, bit 7 high speed, bit 8 SuperSpeed
//      (the speed the cable's reset chose; none before), bit 11 enhanced layout (1, or 0 when the
//      model is built with the legacy layout).
//      Writing bit 5 starts resume signalling: while suspended with remote wake-up enabled
//      (0x8C bit 1) the host is asked to resume; otherwise it is ignored.
// 0x94 transceiver test control: bits 24-27 the test-mode selector (ORed in by the library).
//      Stored; test signalling has no meaning on a cable stream.
// 0x98, 0x9C SETUP bytes 0-3 and 4-7 of the last SETUP packet (read-only).
// 0xA4 device address: bits 0-6 (bit 7 ignored: the library passes the whole low byte of
//      SET_ADDRESS's wValue). Cleared by a bus reset.
// 0xC8 bits 5, 6, 7: U1, U2 and LTM enabled by the host (stored).
// 0xD0 bits 0-15: isochronous delay from SET_ISOCH_DELAY (stored; the DPC also writes 1 there).
//
// DMA channel k (1-4) at 0x180 + 0x20(k-1), bound to endpoint k:
// +0x00 control: bit 1 channel enable (a chain starts only with it; clearing it stops a running
//       chain), bit 25 descriptor (scatter-gather) mode, required to start, since it is the only
//       mode the drivers use. Bits 16-19 and 27 are options the library always sets with them and
//       bits 5-15 carry the library's debug values; all are stored without effect.
// +0x04 status: write bit 0 starts the chain at the descriptor in +0x18, bit 1 aborts it (bit 27
//       is raised at once, as the abort's poll expects). Bits 24-27 and 31 are latches, write 1
//       to clear: 25 the chain finished, 27 aborted, 31 a descriptor or data address the bus
//       does not map (also a verifier failure). Bits 24 and 26 are never raised.
// +0x10 bytes left in the current descriptor (read-only).
// +0x14 current PCI address inside the current descriptor (read-only).
// +0x18 current descriptor: written with the ring's bus address before a start; while and after
//       the chain runs it names the descriptor being (or last) worked on, so that the library's
//       "bytes done" (current address - its address + the counts of the descriptors before it
//       in the ring) is right. The model never writes descriptors back.
// A 16-byte descriptor: dword 0 bits 0-23 count, 31 valid (required), 30 direction IN (host
// reads; must match an enabled side of endpoint k), 29 interrupt when done (raises endpoint
// status bit 14), 28 end of chain, 27 end with a short packet (IN: the bytes not yet a full
// packet become a short packet, or a zero-length one when there are none); dword 1 data address;
// dword 2 next descriptor. A finished chain sets +0x04 bit 25; an OUT chain also finishes at the
// end of a short packet, raising endpoint status bits 6 and 14 whatever its descriptor says.
//
// Dedicated endpoint configuration 0x200, 0x210, 0x220, 0x230, 0x240, 0x250: bit 10, stored. The
// register-write endpoint 0x0D serves the host whatever they hold: the library clears them for
// good after its first control read, and the USB-host side still writes registers through 0x0D.
//
// Endpoint k (0-4): block B = 0x300 + 0x20k. Endpoint 0 has one register set for both
// directions; endpoints 1-4 share the configuration register and have an OUT set at B and an IN
// set at B + 0xC0.
// B+0x00 configuration: bits 0-3 endpoint number, bit 7 direction (stored for endpoints 1-4;
//       endpoint 0's test-mode write sets it), 8-9 OUT type, 10 OUT enabled, 12-13 IN type, 14 IN
//       enabled, 24-27 SuperSpeed burst (stored), 16-18 byte count of the last data-register
//       write of a packet. The byte count is armed only by a 1- or 2-byte write at B+2 (the
//       "byte-count field"): the next write to the IN data register (endpoint 0: its data
//       register) then adds only that many bytes (0-3) and ends the packet there, which sends a
//       short packet or, with 0 on a packet boundary, a zero-length one.
// B+0x04 response: bits 0-7 clear and bits 8-15 set feature n (n = bit, n + 8); reads show the
//       features in bits 0-7. 0 halt (the endpoint STALLs; a SETUP clears endpoint 0's),
//       2 NAK-OUT mode (after a short OUT packet the endpoint NAKs further OUT packets, so that
//       the next transfer's data never queues behind the packet that ended this one; create sets
//       it, endpoint 0 has it cleared), 3 control status hold (endpoint 0: the status stage is
//       NAKed while set; writing 8 ends the status phase), 6 automatic status hold (endpoint 0:
//       every SETUP sets feature 3; construct sets it), 7 NAK OUT packets (set by NAK-OUT mode or
//       by the DMA abort's 0x8000; released by writing 0x80, or by a status write with bit 4 or
//       5 while no short packet is held in the FIFO; create's 0x23F and the readers' 0x7A do
//       that, and the DMA abort writes bit 4 exactly when no short packet is held).
// B+0x08 interrupt enable: which status bits (0-6, 14) raise the endpoint's summary bit in 0x28.
// B+0x0C status: latches, write 1 to clear: 0 IN token seen, 1 OUT token seen, 2 packet sent to
//       the host (endpoint 0 also at an IN status stage: the test-mode poll waits for it),
//       3 packet received, 4 short packet sent, 5 short (or zero-length) packet received,
//       6 an OUT DMA chain ended at a short packet, 16-20 accepted as acknowledgements and never
//       raised. Read-only: 10 FIFO empty (endpoint 0: the FIFO of the current request's
//       direction), 14 this side's DMA chain finished (channel status bit 25 with an interrupt
//       descriptor), cleared with the channel's status. Commands: bit 8 ends the packet in an IN
//       FIFO (the bytes not yet a full packet leave as a short packet, none as a zero-length
//       one), bit 9 flushes the FIFO. Clearing bit 5 while the FIFO is empty also consumes a
//       zero-length packet waiting at its front.
// B+0x10 available count (read-only): OUT side the bytes in the FIFO, IN side the room left;
//       endpoint 0 by the current request's direction.
// B+0x14 data (32-bit only): reads take 4 bytes from the OUT FIFO (fewer at its end, padded with
//       0; a read of an empty FIFO is a driver fault); writes add 4 bytes to the IN FIFO (a
//       write to a full FIFO is a driver fault: data would be lost).
// IN side of endpoint k: response B+0xC4, interrupt enable B+0xC8, status B+0xCC, available
//       B+0xD0, data B+0xD4, as above.
// Legacy: endpoints 1-4 have no IN side. The configuration register reads bits 0-3 number, bit 7
//       direction IN, 8-9 type, 10 endpoint enabled, 24-27 burst (the library writes
//       B << 24 | T << 8 | 0x400 | 0x80 for IN | number); bits 12-14, which the first-control-read
//       workaround's 0x6680 sets, are stored without effect. Response, interrupt enable, status,
//       available count and data at B act for the endpoint's one direction: an IN endpoint's
//       data register feeds its IN FIFO (the upper half of its FIFO register), an OUT endpoint's
//       drains its OUT FIFO. The max packet sizes are the indexed registers 0x20+16(k-1)+s for
//       either direction (the library writes 16(k+1)+s). Endpoint status bit 14 is never raised:
//       a finished chain is seen in 0x2C. The endpoint reset's writes of 0 to B+0xC8 and of
//       latch bits to B+0xCC are accepted without effect; any other IN-side access is unknown.
// 0x500 + 0x20k (k = 1-4) FIFO base and size: bits 16-31 IN FIFO (base in bits 19-31, size code
//       in bits 16-18), bits 0-15 the OUT FIFO likewise (reset value: size code 5). Size code c
//       below 5 gives two packets of 8 << c bytes, 5 two 1024-byte packets, 6 (the burst form,
//       two slots) 4096 bytes; 7 is refused.
//
// Link layer 0x718, 0x748, 0x74C, 0x77C, 0x780, 0x79C, 0x1B80, 0x1BE0: 32 bits each, stored
// as written (read 0 after reset). They tune the SuperSpeed link's signalling and timing, which
// a cable stream does not have.
// Protocol layer: 0x810 bits 0-4 endpoint selector (1 endpoint 0, 2k OUT and 2k+1 IN side of
// endpoint k), bits 16 and 20 settings applied to the selected endpoint (stored), bit 17 reset
// the selected endpoint's data sequence (a command; reads 0; nothing to reset on a stream);
// 0x820 bits 16-23 SuperSpeed link state (read-only): 0x11, inside the 0x11-0x16 range the
// library waits for, while a SuperSpeed link is up, else 0; 0x830 bit 6, stored.
//
// PCI configuration space: vendor 0x10B5, device 0x3381, class 0x0C03FE (USB device), BAR 0 a
// 32-bit memory window, interrupt pin A, a PCI Express capability at 0x68 (so 0x78 reads the
// link control and status: x1 at 2.5 GT/s), the serial EEPROM at 0x260, 0x264 and 0x26C (see
// serial_eeprom.h). Writes are accepted at the command register (0x04), BAR 0 (0x10: the address
// the HAL assigns), the interrupt line (0x3C) and the EEPROM registers; any other write is reported
// and refused.
#pragma once

#include <cstddef>

#include "../../base/windows_types.h"

namespace platform::hw::usb3380 {

// ---------------------------------------------------------------------------------------------
// PCI configuration space

constexpr ULONG kConfigSpaceSize = 4096;
constexpr ULONG kConfigVendorId = 0x00;
constexpr ULONG kConfigDeviceId = 0x02;
constexpr ULONG kConfigCommand = 0x04;
constexpr ULONG kConfigStatus = 0x06;
constexpr ULONG kConfigRevision = 0x08;
constexpr ULONG kConfigProgrammingInterface = 0x09;
constexpr ULONG kConfigSubclass = 0x0A;
constexpr ULONG kConfigBaseClass = 0x0B;
constexpr ULONG kConfigBar0 = 0x10;
constexpr ULONG kConfigSubsystemVendorId = 0x2C;
constexpr ULONG kConfigSubsystemId = 0x2E;
constexpr ULONG kConfigCapabilitiesPointer = 0x34;
constexpr ULONG kConfigInterruptLine = 0x3C;
constexpr ULONG kConfigInterruptPin = 0x3D;
constexpr ULONG kConfigExpressCapability = 0x68;
constexpr ULONG kConfigExpressCapabilities = kConfigExpressCapability + 0x02;
constexpr ULONG kConfigExpressLinkStatus = kConfigExpressCapability + 0x12;
constexpr ULONG kConfigEepromControl = 0x260;
constexpr ULONG kConfigEepromData = 0x264;
constexpr ULONG kConfigEepromThirdAddressByte = 0x26C;

constexpr USHORT kVendorId = 0x10B5;
constexpr USHORT kDeviceId = 0x3381;
constexpr USHORT kStatusCapabilityList = 1u << 4;
constexpr UCHAR kBaseClassSerialBus = 0x0C;
constexpr UCHAR kSubclassUsb = 0x03;
constexpr UCHAR kProgrammingInterfaceUsbDevice = 0xFE;
constexpr UCHAR kInterruptPinA = 1;
constexpr UCHAR kCapabilityIdExpress = 0x10;
constexpr UCHAR kLastCapability = 0x00;  // the next-capability pointer that ends the list
constexpr USHORT kExpressCapabilityVersion2 = 0x0002;
constexpr USHORT kLinkStatusSpeed2_5GTs = 0x1;  // bits 0-3: current link speed
constexpr USHORT kLinkStatusWidthX1 = 0x1u << 4;  // bits 4-9: negotiated link width

// Indexed register 3 and register 0x84 as the model may be built.
constexpr UCHAR kRevisionAB = 0xAB;
constexpr UCHAR kRevisionAA = 0xAA;
constexpr ULONG kChipIdUsb3 = 0x33800525;
constexpr ULONG kChipIdUsb2 = 0x23800525;

// ---------------------------------------------------------------------------------------------
// BAR 0

constexpr ULONG kDevInit = 0x00;
constexpr ULONG kIrqEnable0 = 0x10;
constexpr ULONG kIrqEnable1 = 0x14;
constexpr ULONG kIrqStatus0 = 0x28;
constexpr ULONG kIrqStatus1 = 0x2C;
constexpr ULONG kIndexAddress = 0x30;
constexpr ULONG kIndexData = 0x34;
constexpr ULONG kStdResponse = 0x80;
constexpr ULONG kChipId = 0x84;
constexpr ULONG kUsbControl = 0x8C;
constexpr ULONG kUsbStatus = 0x90;
constexpr ULONG kTestControl = 0x94;
constexpr ULONG kSetup0123 = 0x98;
constexpr ULONG kSetup4567 = 0x9C;
constexpr ULONG kDeviceAddress = 0xA4;
constexpr ULONG kLinkPowerEnables = 0xC8;
constexpr ULONG kIsochDelay = 0xD0;
constexpr ULONG kDmaBase = 0x180;
constexpr ULONG kDmaStride = 0x20;
constexpr ULONG kDedicatedConfigFirst = 0x200;
constexpr ULONG kDedicatedConfigLast = 0x250;
constexpr ULONG kDedicatedConfigStride = 0x10;
constexpr ULONG kEndpointBase = 0x300;
constexpr ULONG kEndpointStride = 0x20;
constexpr ULONG kInSideOffset = 0xC0;
constexpr ULONG kFifoBase = 0x500;
constexpr ULONG kProtocolEndpointControl = 0x810;
constexpr ULONG kLinkState = 0x820;
constexpr ULONG kProtocolEndpointSettings = 0x830;
inline constexpr ULONG kLinkLayerRegisters[] = {0x718, 0x748, 0x74C, 0x77C, 0x780, 0x79C, 0x1B80, 0x1BE0};
constexpr ULONG kBar0Size = 0x2000;

// A write of all four byte lanes.
constexpr ULONG kAllLanes = 0xFFFFFFFFu;

// Endpoints 0-4, and DMA channels 1-4 (channel k bound to endpoint k).
constexpr int kEndpointCount = 5;
constexpr int kDmaChannelCount = 4;
// The endpoint blocks: the base blocks of endpoints 0-4, then the IN sides of endpoints 1-4.
constexpr ULONG kEndpointBlocksSize = kEndpointCount * kEndpointStride;
constexpr ULONG kEndpointRegistersEnd = kEndpointBase + kInSideOffset + kEndpointBlocksSize;
constexpr ULONG kDmaRegistersEnd = kDmaBase + kDmaChannelCount * kDmaStride;

// Register offsets inside an endpoint block (and, + kInSideOffset, its IN side).
constexpr ULONG kEpConfig = 0x00;
constexpr ULONG kEpResponse = 0x04;
constexpr ULONG kEpIrqEnable = 0x08;
constexpr ULONG kEpStatus = 0x0C;
constexpr ULONG kEpAvailable = 0x10;
constexpr ULONG kEpData = 0x14;

// DMA channel register offsets.
constexpr ULONG kDmaControl = 0x00;
constexpr ULONG kDmaStatus = 0x04;
constexpr ULONG kDmaCount = 0x10;
constexpr ULONG kDmaAddress = 0x14;
constexpr ULONG kDmaDescriptor = 0x18;

// 0x00
constexpr ULONG kDevInitClockEnable = 1u << 0;
constexpr ULONG kDevInitUsbReset = 1u << 1;
constexpr ULONG kDevInitFifoFlush = 1u << 4;
constexpr ULONG kDevInitPciEnable = 1u << 5;
constexpr ULONG kDevInitStored = kDevInitClockEnable | kDevInitPciEnable;
constexpr ULONG kDevInitKnown = kDevInitStored | kDevInitUsbReset | kDevInitFifoFlush;

// 0x10 and 0x28: the endpoint summaries (0x10 enables what 0x28 shows).
constexpr ULONG kStatus0Endpoint0 = 1u << 0;
constexpr ULONG Status0OutSide(int k) { return 1u << k; }          // endpoint k (1-4), its OUT side
constexpr ULONG Status0InSide(int k) { return 1u << (16 + k); }    // endpoint k (1-4), its IN side
constexpr ULONG kStatus0OutSides = Status0OutSide(1) | Status0OutSide(2) | Status0OutSide(3) | Status0OutSide(4);
constexpr ULONG kStatus0InSides = Status0InSide(1) | Status0InSide(2) | Status0InSide(3) | Status0InSide(4);
// 0x28
constexpr ULONG kStatus0Setup = 1u << 7;
constexpr ULONG kStatus0IgnoredAcknowledgements = 0x7u << 8;  // bits 8-10: never raised
constexpr ULONG kStatus0Asserted = 1u << 12;
constexpr ULONG kStatus0Latches = kStatus0Setup | kStatus0IgnoredAcknowledgements;
constexpr ULONG kEnable0Writable = kStatus0Endpoint0 | kStatus0OutSides | kStatus0Setup | kStatus0InSides;
constexpr ULONG kStatus0Known = kEnable0Writable | kStatus0IgnoredAcknowledgements | kStatus0Asserted;
// 0x2C
constexpr ULONG kStatus1Resume = 1u << 1;
constexpr ULONG kStatus1SuspendChange = 1u << 2;
constexpr ULONG kStatus1SuspendRequest = 1u << 3;
constexpr ULONG kStatus1RootPortReset = 1u << 4;
constexpr ULONG kStatus1ControlStatus = 1u << 6;
constexpr ULONG kStatus1Vbus = 1u << 7;
constexpr ULONG kStatus1DmaChannel = 1u << 9;  // channel k: this bit << (k - 1); legacy layout only
constexpr ULONG kStatus1DmaChannels = 0xFu * kStatus1DmaChannel;
// 0x14
constexpr ULONG kEnable1Master = 1u << 31;
constexpr ULONG kEnable1Writable = kStatus1Resume | kStatus1SuspendChange | kStatus1RootPortReset |
                                   kStatus1ControlStatus | kStatus1Vbus | kStatus1DmaChannels | kEnable1Master;
// 0x34: the indexed registers.
constexpr ULONG kIndexRevision = 3;
constexpr ULONG kIndexScratch = 11;
constexpr ULONG kIndexMaxPacketOut = 0x20;   // + 16(k-1) + speed slot: endpoint k's OUT side
constexpr ULONG kIndexMaxPacketIn = 0x60;    // + 16(k-1) + speed slot: endpoint k's IN side
constexpr ULONG kIndexMaxPacketEnd = 0xA0;
constexpr ULONG kIndexMaxPacketEndpointStride = 0x10;
constexpr ULONG kIndexMaxPacketSlotMask = 0xF;
constexpr ULONG kMaxPacketSizeMask = 0x7FF;  // bits 0-10
// The speed slots of a max packet size.
constexpr int kSpeedSlotHigh = 0;
constexpr int kSpeedSlotFull = 1;
constexpr int kSpeedSlotSuper = 2;
constexpr int kSpeedSlots = 3;
// 0x80
constexpr ULONG kStdResponseTestMode = 1u << 16;
// 0x8C
constexpr ULONG kUsbControlRemoteWakeEnable = 1u << 1;
constexpr ULONG kUsbControlDetectEnable = 1u << 3;
constexpr ULONG kUsbControlVbus = 1u << 10;
constexpr ULONG kUsbControlRootPortWake = 1u << 11;
// 0x90
constexpr ULONG kUsbStatusResumeSignal = 1u << 5;
constexpr ULONG kUsbStatusFullSpeed = 1u << 6;
constexpr ULONG kUsbStatusHighSpeed = 1u << 7;
constexpr ULONG kUsbStatusSuperSpeed = 1u << 8;
constexpr ULONG kUsbStatusEnhanced = 1u << 11;
constexpr ULONG kUsbStatusReadOnly = kUsbStatusFullSpeed | kUsbStatusHighSpeed | kUsbStatusSuperSpeed | kUsbStatusEnhanced;
// 0x94
constexpr ULONG kTestControlModeSelector = 0xFu << 24;
// 0xA4
constexpr ULONG kDeviceAddressMask = 0x7F;
constexpr ULONG kDeviceAddressIgnored = 1u << 7;
// 0xC8
constexpr ULONG kLinkPowerU1Enabled = 1u << 5;
constexpr ULONG kLinkPowerU2Enabled = 1u << 6;
constexpr ULONG kLinkPowerLtmEnabled = 1u << 7;
// 0xD0
constexpr ULONG kIsochDelayMask = 0xFFFF;
// Dedicated endpoint configuration
constexpr ULONG kDedicatedConfigStoredBit = 1u << 10;
// 0x810
constexpr ULONG kProtocolSelectorMask = 0x1F;
constexpr ULONG kProtocolSettingsApplied = (1u << 16) | (1u << 20);
constexpr ULONG kProtocolSequenceReset = 1u << 17;
// 0x820
constexpr ULONG kLinkStateShift = 16;
constexpr ULONG kLinkStateUp = 0x11;
// 0x830
constexpr ULONG kProtocolSettingsStoredBit = 1u << 6;

// Endpoint configuration.
constexpr ULONG kCfgNumberMask = 0xF;
constexpr ULONG kCfgDirectionIn = 1u << 7;  // the legacy layout's endpoint direction
constexpr ULONG kCfgOutType = 0x3u << 8;
constexpr ULONG kCfgOutEnable = 1u << 10;
constexpr ULONG kCfgInType = 0x3u << 12;
constexpr ULONG kCfgInEnable = 1u << 14;
constexpr ULONG kCfgByteCountShift = 16;
constexpr ULONG kCfgByteCount = 0x7u << kCfgByteCountShift;  // the byte-count field
constexpr ULONG kCfgBurst = 0xFu << 24;
constexpr ULONG kEp0ConfigWritable = kCfgByteCount | kCfgDirectionIn;
constexpr ULONG kEpConfigWritable = kCfgNumberMask | kCfgDirectionIn | kCfgOutType | kCfgOutEnable | kCfgInType |
                                    kCfgInEnable | kCfgByteCount | kCfgBurst;
// Endpoint response: bit n clears feature n, bit n + 8 sets it.
constexpr ULONG kResponseFeatures = 0xFF;
constexpr ULONG kResponseSetShift = 8;
constexpr ULONG kResponseUnused = 0xFFFF0000u;
// Endpoint response features.
constexpr int kFeatureHalt = 0;
constexpr int kFeatureNakOutMode = 2;
constexpr int kFeatureStatusHold = 3;
constexpr int kFeatureAutoStatusHold = 6;
constexpr int kFeatureNakOut = 7;
constexpr ULONG FeatureBit(int feature) { return 1u << feature; }
constexpr ULONG kKnownFeatures = FeatureBit(kFeatureHalt) | FeatureBit(kFeatureNakOutMode) |
                                 FeatureBit(kFeatureStatusHold) | FeatureBit(kFeatureAutoStatusHold) |
                                 FeatureBit(kFeatureNakOut);
// Endpoint status.
constexpr ULONG kEpInToken = 1u << 0;
constexpr ULONG kEpOutToken = 1u << 1;
constexpr ULONG kEpPacketSent = 1u << 2;
constexpr ULONG kEpPacketReceived = 1u << 3;
constexpr ULONG kEpShortSent = 1u << 4;
constexpr ULONG kEpShortReceived = 1u << 5;
constexpr ULONG kEpDmaShortEnd = 1u << 6;
constexpr ULONG kEpEndPacket = 1u << 8;
constexpr ULONG kEpFlush = 1u << 9;
constexpr ULONG kEpFifoEmpty = 1u << 10;
constexpr ULONG kEpDmaDone = 1u << 14;
constexpr ULONG kEpIgnoredAcknowledgements = 0x1Fu << 16;  // bits 16-20: never raised
constexpr ULONG kEpStatusRaised = kEpInToken | kEpOutToken | kEpPacketSent | kEpPacketReceived | kEpShortSent |
                                  kEpShortReceived | kEpDmaShortEnd;
constexpr ULONG kEpStatusLatches = kEpStatusRaised | kEpIgnoredAcknowledgements;
constexpr ULONG kEpStatusKnown = kEpStatusLatches | kEpEndPacket | kEpFlush | kEpFifoEmpty | kEpDmaDone;
constexpr ULONG kEpIrqEnableWritable = kEpStatusRaised | kEpDmaDone;
// FIFO base and size: the OUT FIFO in bits 0-15, the IN FIFO in bits 16-31.
constexpr ULONG kFifoInShift = 16;
constexpr ULONG kFifoSizeCode = 0x7;  // bits 0-2 of each half
constexpr ULONG kFifoCodeTwoLargePackets = 5;  // two 1024-byte packets; the OUT FIFO's reset value
constexpr ULONG kFifoCodeBurst = 6;            // two slots of the burst form
constexpr ULONG kFifoCodeRefused = 7;
constexpr size_t kFifoSmallestPacket = 8;  // code c below 5: two packets of 8 << c bytes
constexpr size_t kFifoLargePacket = 1024;
constexpr size_t kFifoBurstBytes = 4096;

// DMA.
constexpr ULONG kDmaControlEnable = 1u << 1;
constexpr ULONG kDmaControlDebugValues = 0x7FFu << 5;  // bits 5-15
constexpr ULONG kDmaControlOptions = (0xFu << 16) | (1u << 27);
constexpr ULONG kDmaControlDescriptorMode = 1u << 25;
constexpr ULONG kDmaControlWritable =
    kDmaControlEnable | kDmaControlDebugValues | kDmaControlOptions | kDmaControlDescriptorMode;
constexpr ULONG kDmaStart = 1u << 0;
constexpr ULONG kDmaAbort = 1u << 1;
constexpr ULONG kDmaStatusNeverRaised = (1u << 24) | (1u << 26);
constexpr ULONG kDmaStatusDone = 1u << 25;
constexpr ULONG kDmaStatusAborted = 1u << 27;
constexpr ULONG kDmaStatusError = 1u << 31;
constexpr ULONG kDmaStatusLatches = kDmaStatusNeverRaised | kDmaStatusDone | kDmaStatusAborted | kDmaStatusError;
constexpr ULONG kDmaStatusKnown = kDmaStatusLatches | kDmaStart | kDmaAbort;
// A descriptor: four dwords in bus memory.
constexpr int kDescriptorDwords = 4;
constexpr int kDescControlDword = 0;
constexpr int kDescAddressDword = 1;
constexpr int kDescNextDword = 2;
constexpr ULONG kDescCountMask = 0x00FFFFFF;
constexpr ULONG kDescEndShort = 1u << 27;
constexpr ULONG kDescEndOfChain = 1u << 28;
constexpr ULONG kDescInterrupt = 1u << 29;
constexpr ULONG kDescIn = 1u << 30;
constexpr ULONG kDescValid = 1u << 31;

// The register-write endpoint and its commands: 8 bytes each, the tag, the register's offset (16
// bits) and the value (32 bits), little-endian.
constexpr UCHAR kRegisterEndpoint = 0x0D;
constexpr USHORT kRegisterCommandTag = 0x005F;
constexpr size_t kRegisterCommandBytes = 8;
constexpr size_t kRegisterCommandOffsetAt = 2;
constexpr size_t kRegisterCommandValueAt = 4;

}  // namespace platform::hw::usb3380
