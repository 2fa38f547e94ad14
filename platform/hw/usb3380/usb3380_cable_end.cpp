#include "usb3380_cable_end.h"

#include <algorithm>

#include "../usb/usb_descriptors.h"

namespace platform::hw {
namespace {

// Endpoint 0's addresses.
constexpr UCHAR kControlOut = 0x00;
constexpr UCHAR kControlIn = USB_ENDPOINT_DIRECTION_MASK;

// Credit every OUT endpoint has beyond what the chip took: the host's packets come on while the
// chip has no room (between two DMA chains), wait here as NAKed packets wait on the bus, and
// reach the chip the moment it has room, so that the cable's round trip for more credit does not
// stop the stream each time a chain ends. The host hears a packet acknowledged only once the chip
// took it. Beyond the window the host may send as many packets as the chip has room for, with a
// running DMA chain's room counted as well.
constexpr uint32_t kOutWindowPackets = 1024;
constexpr size_t kOutCreditLimit = 2048;
// IN data pulled from the chip at a time: as much as one data frame of the cable carries, so that
// a batch is one send on the cable's stream (with 64 KiB a 512 KiB chunk took eight sends and eight
// rounds through the chip's lock, and the channel to the host moved 0.3-0.5 of the raw cable).
constexpr size_t kInBatchBytes = cable::kBatchBodyBytes;
// Batches kept for the next pulls: one is in flight per IN endpoint at a time.
constexpr size_t kSpareInBatches = 4;

UsbSpeed ChipSpeed(cable::UsbSpeed speed) { return static_cast<UsbSpeed>(static_cast<int>(speed)); }

// How many packets from the front of `waiting` make one run for the chip: full packets (of
// `maxPacket` bytes) whose bytes follow one another, and a short one that ends them; a packet of
// any other size goes alone, and so does a zero-length one, which a run cannot carry after full
// packets.
size_t OutRunLength(const std::deque<cable::CableDevicePort::OutPacket>& waiting, size_t maxPacket) {
  size_t count = 1;
  if (maxPacket == 0 || waiting.front().length != maxPacket) return count;
  while (count < waiting.size()) {
    const cable::CableDevicePort::OutPacket& previous = waiting[count - 1];
    const cable::CableDevicePort::OutPacket& next = waiting[count];
    bool follows = next.frame == previous.frame && next.offset == previous.offset + previous.length;
    if (!follows || next.length == 0 || next.length > maxPacket) break;
    ++count;
    if (next.length < maxPacket) break;
  }
  return count;
}

}  // namespace

Usb3380CableEnd::Usb3380CableEnd(UsbDevicePort& chip, int fd, cable::UsbSpeed maxSpeed) : chip_(chip) {
  cable::CableSettings settings;
  settings.acknowledgeOutWhenTaken = true;
  port_ = new cable::CableDevicePort(fd, maxSpeed, *this, settings);
  chip_.SetListener(this);
  chip_.VbusChanged(true);
}

Usb3380CableEnd::~Usb3380CableEnd() {
  chip_.SetListener(nullptr);  // returns once no chip callback is running here
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  delete port_;
}

void Usb3380CableEnd::Post(const std::function<void(Work&)>& add) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_) return;
    add(work_);
  }
  Run();
}

void Usb3380CableEnd::Run() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) {
      dirty_ = true;
      return;
    }
    running_ = true;
  }
  for (;;) {
    Work work;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      work = std::move(work_);
      work_ = Work{};
      dirty_ = false;
    }
    Process(work);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!dirty_) {
      running_ = false;
      return;
    }
  }
}

void Usb3380CableEnd::Process(Work& work) {
  if (work.reset) Reset(*work.reset);
  if (work.setup) {
    const cable::SetupBytes& setup = work.setup->first;
    UCHAR packet[8];
    std::copy(setup.begin(), setup.end(), packet);
    control_ = Control{};
    if (chip_.Setup(packet) != UsbHandshake::kAck) {
      port_->ControlStall();
    } else {
      control_.active = true;
      control_.deviceToHost = cable::SetupIsDeviceToHost(setup);
      control_.inLeft = control_.deviceToHost ? cable::SetupLength(setup) : 0;
      control_.inDone = !control_.deviceToHost || control_.inLeft == 0;
      control_.outData = std::move(work.setup->second);
    }
  }
  if (work.status && control_.active) control_.statusWanted = true;
  if (control_.active) AdvanceControl();
  for (uint8_t n = 1; n < 16; ++n) {
    if (work.out & (1u << n)) FeedOut(n);
    if (work.in & (1u << n)) PullIn(n);
  }
}

void Usb3380CableEnd::Reset(cable::UsbSpeed speed) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    inCut_ = false;
  }
  chip_.BusReset(ChipSpeed(speed));
  control_ = Control{};
  outHalted_.fill(false);
  inHalted_.fill(false);
  for (uint8_t n = 1; n < 16; ++n) OpenOutWindow(n);
}

void Usb3380CableEnd::OpenOutWindow(uint8_t number) { port_->GrantOutUpTo(number, kOutWindowPackets); }

uint32_t Usb3380CableEnd::OutCreditForRoom(uint8_t number) {
  size_t maxPacket = chip_.MaxPacketSize(number);
  size_t room = maxPacket == 0 ? 0 : chip_.OutRoom(number) / maxPacket;
  return static_cast<uint32_t>(std::clamp<size_t>(room, kOutWindowPackets, kOutCreditLimit));
}

void Usb3380CableEnd::GrantOutRoom(uint8_t number) { port_->GrantOutUpTo(number, OutCreditForRoom(number)); }

void Usb3380CableEnd::Stall() {
  port_->ControlStall();
  control_ = Control{};
}

void Usb3380CableEnd::AdvanceControl() {
  while (control_.outSent < control_.outData.size()) {
    UsbOutResult r = chip_.Out(kControlOut, control_.outData.data() + control_.outSent,
                               control_.outData.size() - control_.outSent);
    control_.outSent += r.accepted;
    if (r.handshake == UsbHandshake::kAck) break;
    if (r.handshake != UsbHandshake::kNak) return Stall();
    if (r.accepted == 0) return;  // the chip says when it has room
  }
  if (control_.outSent < control_.outData.size()) return;
  size_t maxPacket = chip_.MaxPacketSize(kControlIn);
  while (!control_.inDone) {
    UCHAR packet[512];
    UsbInResult r = chip_.In(kControlIn, packet, std::min({control_.inLeft, maxPacket, sizeof packet}));
    if (r.handshake == UsbHandshake::kNak) return;
    if (r.handshake != UsbHandshake::kAck) return Stall();
    port_->ControlIn(std::span<const uint8_t>(packet, r.length));
    control_.inLeft -= r.length;
    control_.inDone = r.shortPacket || control_.inLeft == 0;
  }
  if (!control_.statusWanted) return;
  UsbHandshake status = chip_.StatusStage();
  if (status == UsbHandshake::kNak) return;  // held until the driver ends the status phase
  if (status == UsbHandshake::kAck) {
    port_->ControlAck();
    control_ = Control{};
  } else {
    Stall();
  }
}

void Usb3380CableEnd::FeedOut(uint8_t number) {
  // A halt the driver set (or cleared) reaches the cable at once: packets the window would let
  // the host send meanwhile must meet the STALL, not an acknowledgement.
  bool halted = chip_.Halted(number);
  if (halted != outHalted_[number]) {
    outHalted_[number] = halted;
    port_->SetHalt(number, halted);
    if (!halted) OpenOutWindow(number);  // the endpoint starts afresh
  }
  if (halted) return;  // the port voids what waits when the endpoint halts
  // The packets stay in the port until the chip has taken them: only then does the host hear them
  // acknowledged, and a transfer the host cancels meanwhile takes its untaken packets back. Only
  // as many are looked at as the chip has room for, and one more that it may refuse: a megabyte
  // may wait between two DMA chains, and copying all of it out for every frame that arrives would
  // cost more than the packets the chip takes.
  const size_t maxPacket = chip_.MaxPacketSize(number);
  for (;;) {
    const size_t most = maxPacket == 0 ? 1 : chip_.OutRoom(number) / maxPacket + 1;
    std::deque<cable::CableDevicePort::OutPacket> waiting = port_->PeekOut(number, most);
    if (waiting.empty()) break;
    const uint32_t epoch = waiting.front().epoch;
    uint32_t endSeq = waiting.front().seq;  // the packets before it were taken
    const size_t offered = waiting.size();
    OutOffer offer = OfferOut(number, waiting, maxPacket, &endSeq);
    if (offer == OutOffer::kStalled) {
      port_->TakeOut(number, epoch, endSeq);
      outHalted_[number] = true;
      port_->SetHalt(number, true);
      return;
    }
    if (offer == OutOffer::kHeldOff || offered < most) {
      // What was taken and the room after it reach the host in one status.
      port_->TakeOut(number, epoch, endSeq, OutCreditForRoom(number));
      return;
    }
    port_->TakeOut(number, epoch, endSeq);
  }
  GrantOutRoom(number);
}

Usb3380CableEnd::OutOffer Usb3380CableEnd::OfferOut(uint8_t number, std::deque<cable::CableDevicePort::OutPacket>& waiting,
                                                    size_t maxPacket, uint32_t* endSeq) {
  while (!waiting.empty()) {
    // The packets that travel as one run of bytes: full ones that lie one after another, up to
    // and with the first short one. The chip tells them apart by the max packet size as the bus
    // would.
    size_t count = OutRunLength(waiting, maxPacket);
    const cable::CableDevicePort::OutPacket& first = waiting.front();
    const size_t runBytes = static_cast<size_t>(waiting[count - 1].offset) + waiting[count - 1].length - first.offset;
    UsbOutResult r = chip_.Out(number, first.frame->data() + first.offset, runBytes);
    if (r.handshake == UsbHandshake::kStall) return OutOffer::kStalled;
    if (r.handshake == UsbHandshake::kAck) {
      *endSeq = waiting[count - 1].seq + 1;
      waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
      continue;
    }
    // NAKed (or no such endpoint yet): the whole packets the chip took leave, the others are
    // offered again when the chip is ready.
    for (size_t accepted = r.accepted; accepted != 0 && accepted >= waiting.front().length;) {
      accepted -= waiting.front().length;
      *endSeq = waiting.front().seq + 1;
      waiting.pop_front();
    }
    return OutOffer::kHeldOff;
  }
  return OutOffer::kAllTaken;
}

void Usb3380CableEnd::PullIn(uint8_t number) {
  UCHAR address = static_cast<UCHAR>(USB_ENDPOINT_DIRECTION_MASK | number);
  bool halted = chip_.Halted(address);
  if (halted != inHalted_[number]) {
    inHalted_[number] = halted;
    port_->SetHalt(address, halted);
  }
  if (halted) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (inFlight_[number] || inCut_) return;  // the completion asks again; nothing once cut
    inFlight_[number] = true;
  }
  std::vector<uint8_t> batch = SpareInBatch();
  UsbInResult r = chip_.In(address, batch.data(), batch.size());
  if (r.handshake != UsbHandshake::kAck) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      inFlight_[number] = false;
    }
    if (r.handshake == UsbHandshake::kStall) {
      inHalted_[number] = true;
      port_->SetHalt(address, true);
    }
    return;
  }
  batch.resize(r.length);
  auto maxPacket = static_cast<uint16_t>(r.maxPacket);
  // A zero-length packet that ended whole packets travels with them (an empty batch is one).
  bool zeroLengthEnd = r.shortPacket && maxPacket != 0 && r.length != 0 && r.length % maxPacket == 0;
  port_->QueueIn(address, std::move(batch), maxPacket, zeroLengthEnd, [this, number](cable::CableStatus status) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      inFlight_[number] = false;
      if (status == cable::CableStatus::Disconnected) inCut_ = true;
    }
    Post([number](Work& w) { w.in |= 1u << number; });
  }, [this](std::vector<uint8_t> used) { KeepInBatch(std::move(used)); });
}

std::vector<uint8_t> Usb3380CableEnd::SpareInBatch() {
  std::vector<uint8_t> batch;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!spareInBatches_.empty()) {
      batch = std::move(spareInBatches_.back());
      spareInBatches_.pop_back();
    }
  }
  // A batch that went whole comes back whole: nothing to clear.
  batch.resize(kInBatchBytes);
  return batch;
}

void Usb3380CableEnd::KeepInBatch(std::vector<uint8_t> batch) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (batch.capacity() >= kInBatchBytes && spareInBatches_.size() < kSpareInBatches)
    spareInBatches_.push_back(std::move(batch));
}

void Usb3380CableEnd::OnLinkUp(cable::UsbSpeed speed) {
  Post([speed](Work& w) { w.reset = speed; });
}

void Usb3380CableEnd::OnBusReset(cable::UsbSpeed speed) {
  Post([speed](Work& w) { w.reset = speed; });
}

void Usb3380CableEnd::OnSuspend() { chip_.Suspend(); }
void Usb3380CableEnd::OnResume() { chip_.Resume(); }

void Usb3380CableEnd::OnSetup(const cable::SetupBytes& setup, std::vector<uint8_t> outData) {
  Post([&](Work& w) {
    w.setup.emplace(setup, std::move(outData));
    w.status = false;
  });
}

void Usb3380CableEnd::OnControlStatusStage() {
  Post([](Work& w) { w.status = true; });
}

void Usb3380CableEnd::OnOutData(uint8_t ep) {
  Post([ep](Work& w) { w.out |= 1u << (ep & USB_ENDPOINT_ADDRESS_MASK); });
}

void Usb3380CableEnd::OnDisconnect() { chip_.VbusChanged(false); }
void Usb3380CableEnd::OnPluggedBack() { chip_.VbusChanged(true); }

void Usb3380CableEnd::BusPresenceChanged(bool present) {
  if (present)
    port_->Connect();
  else
    port_->Disconnect();
}

void Usb3380CableEnd::EndpointReady(UCHAR endpointAddress) {
  uint8_t number = endpointAddress & USB_ENDPOINT_ADDRESS_MASK;
  Post([&](Work& w) {
    if (number == 0)
      w.control = true;
    else if (USB_ENDPOINT_DIRECTION_IN(endpointAddress))
      w.in |= 1u << number;
    else
      w.out |= 1u << number;
  });
}

void Usb3380CableEnd::RemoteWakeup() { port_->SignalRemoteWakeup(); }

}  // namespace platform::hw
