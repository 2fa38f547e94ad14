// The events of one link in the order its callback delivers them, and a wait for one of them
// with a deadline. The reference that comes with each object is released before the event is
// recorded, so the waiting thread always holds the link's last reference itself. Each event keeps
// the address of its object (never used as a pointer), so that a program waiting for one of its
// sessions can tell that session's events from the others'.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tdft_api.h"

namespace tdft_test {

class LinkEventWaiter {
 public:
  static void Callback(ULONGLONG user, ULONG event, IUnknown* object) {
    auto* self = reinterpret_cast<LinkEventWaiter*>(user);
    if (object != nullptr) object->Release();
    // Woken under the lock: a waiter that returns may end the waiter object at once.
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_events.push_back(event);
    self->m_objects.push_back(object);
    self->m_changed.notify_all();
  }
  // True once `event` arrived; false when the deadline passed first.
  bool WaitFor(ULONG event, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, deadline,
                              [&] { return std::find(m_events.begin(), m_events.end(), event) != m_events.end(); });
  }
  // Where the next event will be recorded: a later wait looks only at events from there on (an
  // object's address may be taken again by a later object).
  size_t Mark() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events.size();
  }
  // The first event from `since` on that is `event` for `object`, or a link event that ends the
  // link (down, peer closed); 0 when neither came before the deadline.
  ULONG WaitForObjectOrLinkEnd(ULONG event, const IUnknown* object, size_t since,
                               std::chrono::seconds deadline = std::chrono::seconds(20)) {
    ULONG found = 0;
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait_for(hold, deadline, [&] {
      for (size_t i = since; i < m_events.size() && found == 0; ++i) {
        const bool ours = m_events[i] == event && m_objects[i] == object;
        const bool linkEnded = m_events[i] == TDFT_EVENT_LINK_DOWN || m_events[i] == TDFT_EVENT_PEER_CLOSED;
        if (ours || linkEnded) found = m_events[i];
      }
      return found != 0;
    });
    return found;
  }
  std::vector<ULONG> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  // Callback parameters of a TCP link to or from 127.0.0.1:port.
  TDFT_LINK_PARAMS TcpParams(BYTE role, USHORT port) {
    TDFT_LINK_PARAMS params = CallbackParams(TDFT_TRANSPORT_TCP, role);
    params.Tcp.PeerAddress = 0x7F000001;
    params.Tcp.Port = port;
    return params;
  }
  // Callback parameters of a link over the data channel at `path` (shorter than the field).
  TDFT_LINK_PARAMS DeviceParams(BYTE role, const std::u16string& path) {
    TDFT_LINK_PARAMS params = CallbackParams(TDFT_TRANSPORT_DEVICE, role);
    path.copy(params.DevicePath, TDFT_PATH_CHARS - 1);
    return params;
  }
  // Callback parameters of the link between the two computers of the cable, over DmaSet2 of the
  // link device at `devicePath`: the host computer (`host`) takes role 0, the controller computer
  // role 1.
  TDFT_LINK_PARAMS CableParams(bool host, const std::u16string& devicePath) {
    return DeviceParams(host ? 0 : 1, devicePath + u"\\DmaSet2");
  }

 private:
  TDFT_LINK_PARAMS CallbackParams(ULONG transport, BYTE role) {
    TDFT_LINK_PARAMS params{};
    params.TransportType = transport;
    params.Role = role;
    params.NotifyMode = TDFT_NOTIFY_CALLBACK;
    params.NotifyTarget = reinterpret_cast<ULONGLONG>(&LinkEventWaiter::Callback);
    params.NotifyValue = reinterpret_cast<ULONGLONG>(this);
    return params;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<ULONG> m_events;
  std::vector<const IUnknown*> m_objects;  // beside m_events
};

}  // namespace tdft_test
