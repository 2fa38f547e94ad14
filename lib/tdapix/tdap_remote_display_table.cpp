#include "tdap_remote_display_table.h"

#include <cstring>
#include <new>

#include "tdap_display_descriptor.h"
#include "tdbus_ioctl.h"

namespace tdap {
namespace {

// Grows `buffer` to hold `length` bytes; false without memory.
bool Reserve(std::vector<BYTE>& buffer, ULONG length) {
  if (buffer.size() >= length) return true;
  try {
    buffer.resize(length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

ULONG TdRemoteDisplaySlot::DisplayId() const {
  ULONG id = 0;
  if (descriptor.size() >= sizeof(id)) std::memcpy(&id, descriptor.data(), sizeof(id));
  return id;
}

TdRemoteDisplaySlot* TdRemoteDisplayTable::FindInUse(ULONG displayId) {
  for (TdRemoteDisplaySlot& slot : m_slots)
    if (slot.InUse() && slot.DisplayId() == displayId) return &slot;
  return nullptr;
}

TdRemoteDisplaySlot* TdRemoteDisplayTable::FindFree() {
  for (TdRemoteDisplaySlot& slot : m_slots)
    if (!slot.InUse()) return &slot;
  return nullptr;
}

void TdRemoteDisplayTable::Free(TdRemoteDisplaySlot& slot) {
  slot.length = 0;
  slot.linkDisplayNumber = kNoLinkDisplayNumber;
}

HRESULT TdRemoteDisplayTable::Attach(ITandorSocket* channel, TdTouchSlots* touch, bool active, const BYTE* payload,
                                     const BYTE* descriptor) {
  if (payload == nullptr || descriptor == nullptr) return E_INVALIDARG;
  const TdRemoteDisplayAttach attach = ReadRemoteDisplayAttach(payload);
  const ULONG length = attach.descriptorLength;
  if (length == 0) return E_INVALIDARG;
  if (channel == nullptr) return E_FAIL;
  if (length < kDescriptorHeaderSize) return E_INVALIDARG;

  ULONG displayId = 0;
  std::memcpy(&displayId, descriptor, sizeof(displayId));
  TdRemoteDisplaySlot* held = FindInUse(displayId);
  TdRemoteDisplaySlot* slot = held != nullptr ? held : FindFree();
  if (slot == nullptr) return E_OUTOFMEMORY;
  if (!IsWellFormedDescriptor(descriptor, length, length)) return E_INVALIDARG;
  // A display attached again keeps its slot and its record whatever this attach gives.
  const TdRemoteDisplaySlot before = held != nullptr ? *held : TdRemoteDisplaySlot{};
  auto undo = [&](HRESULT failure) {
    if (held != nullptr) {
      *slot = before;
    } else {
      Free(*slot);
    }
    return failure;
  };
  if (!Reserve(slot->descriptor, length)) return undo(E_OUTOFMEMORY);
  std::memcpy(slot->descriptor.data(), descriptor, length);
  slot->length = length;
  slot->width = attach.width;
  slot->height = attach.height;
  slot->bitsPerPixel = attach.bitsPerPixel;
  slot->refresh = attach.refresh;
  slot->x = attach.x;
  slot->y = attach.y;
  slot->peerDisplayNumber = attach.displayNumber;
  if (held == nullptr) slot->linkDisplayNumber = kNoLinkDisplayNumber;
  if (!active) return undo(E_FAIL);

  if (touch != nullptr) touch->EnableTouchSlot(displayId, attach.displayNumber);
  const HRESULT hr = channel->IoControl(IOCTL_TDBUS_ATTACH_DISPLAY, slot->descriptor.data(), length, nullptr, 0);
  if (FAILED(hr)) {
    if (touch != nullptr && held == nullptr) touch->EnableTouchSlot(displayId, 0);
    return undo(hr);
  }
  ++m_attachCount;
  return hr;
}

HRESULT TdRemoteDisplayTable::Detach(ITandorSocket* channel, TdTouchSlots* touch, ULONG displayId) {
  if (channel == nullptr) return E_FAIL;
  if (TdRemoteDisplaySlot* slot = FindInUse(displayId)) Free(*slot);
  if (touch != nullptr) touch->EnableTouchSlot(displayId, 0);
  ULONG id = displayId;
  return channel->IoControl(IOCTL_TDBUS_DETACH_DISPLAY, &id, sizeof(id), nullptr, 0);
}

void TdRemoteDisplayTable::LearnDisplayNumbers(ITandorSocket* channel) {
  if (channel == nullptr) return;
  for (TdRemoteDisplaySlot& slot : m_slots) {
    if (!slot.InUse() || slot.linkDisplayNumber != kNoLinkDisplayNumber) continue;
    ULONG id = slot.DisplayId(), number = TDBUS_NO_DISPLAY_NUMBER;
    if (SUCCEEDED(channel->IoControl(IOCTL_TDBUS_GET_DISPLAY_NUMBER, &id, sizeof(id), &number, sizeof(number))))
      slot.linkDisplayNumber = static_cast<LONG>(number);
  }
}

void TdRemoteDisplayTable::FreeAll() {
  for (TdRemoteDisplaySlot& slot : m_slots) Free(slot);
}

void TdRemoteDisplayTable::Clear() {
  for (TdRemoteDisplaySlot& slot : m_slots) {
    Free(slot);
    std::vector<BYTE>().swap(slot.descriptor);
  }
}

}  // namespace tdap
