// The remote display slots of the computer in link mode 1: one per monitor the peer announced, up
// to 32, each attached to the bus driver as a virtual display (IOCTL_TDBUS_ATTACH_DISPLAY on the
// control channel) and detached again, with the link display number the bus driver reports once
// the display service has numbered the display. The owner serialises every call with its lock.
#pragma once

#include <windows.h>

#include <vector>

#include "tdap_remote_display_message.h"
#include "tdap_socket.h"

namespace tdap {

constexpr ULONG kRemoteDisplaySlots = 32;
constexpr LONG kNoLinkDisplayNumber = -1;

// The touch screen of each remote display: enabled for a display id with the peer's display
// number, disabled with 0. Left null without an input library.
struct TdTouchSlots {
  virtual void EnableTouchSlot(ULONG displayId, int peerDisplayNumber) = 0;

 protected:
  ~TdTouchSlots() = default;
};

struct TdRemoteDisplaySlot {
  std::vector<BYTE> descriptor;  // as received; its capacity is kept when the slot is freed
  ULONG length = 0;              // 0: the slot is free
  USHORT width = 0, height = 0, bitsPerPixel = 0, refresh = 0;
  SHORT x = 0, y = 0;  // on the peer's desktop
  LONG linkDisplayNumber = kNoLinkDisplayNumber;
  BYTE peerDisplayNumber = 0;

  bool InUse() const { return length != 0; }
  ULONG DisplayId() const;
};

class TdRemoteDisplayTable {
 public:
  // Keeps the display announced by the 17-byte attach `payload` and its descriptor and, when
  // `active` (link mode 1), attaches it. A descriptor that is not well formed is dropped
  // (E_INVALIDARG); with all 32 slots taken by other ids E_OUTOFMEMORY and nothing is sent;
  // outside link mode 1 E_FAIL. A failed attach leaves no trace: the touch slot disabled again,
  // the slot free, the attach count as it was. An id already held is attached again in its slot.
  HRESULT Attach(ITandorSocket* channel, TdTouchSlots* touch, bool active, const BYTE* payload,
                 const BYTE* descriptor);
  // Frees the slot of `displayId` if any and sends the detach in any case.
  HRESULT Detach(ITandorSocket* channel, TdTouchSlots* touch, ULONG displayId);
  // Asks the bus driver for the link display number of every slot in use without one.
  void LearnDisplayNumbers(ITandorSocket* channel);
  // Every slot free with no number; the buffers stay for reuse.
  void FreeAll();
  // Every slot free and its buffer released.
  void Clear();

  ULONG AttachCount() const { return m_attachCount; }
  void ResetAttachCount() { m_attachCount = 0; }
  const TdRemoteDisplaySlot& Slot(ULONG index) const { return m_slots[index]; }

 private:
  TdRemoteDisplaySlot* FindInUse(ULONG displayId);
  TdRemoteDisplaySlot* FindFree();
  static void Free(TdRemoteDisplaySlot& slot);

  TdRemoteDisplaySlot m_slots[kRemoteDisplaySlots];
  ULONG m_attachCount = 0;
};

}  // namespace tdap
