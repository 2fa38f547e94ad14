// The queued messages of a channel: elements recycled through a free list, so that steady traffic
// does not allocate; an element's buffer only grows. Callers hold their own lock.
#pragma once

#include <windows.h>

struct TdapQueueElement {
  TdapQueueElement* next = nullptr;
  BYTE* buffer = nullptr;
  ULONG length = 0;
  ULONG capacity = 0;
};

class TdapSocketQueue {
 public:
  TdapSocketQueue() = default;
  ~TdapSocketQueue();
  TdapSocketQueue(const TdapSocketQueue&) = delete;
  TdapSocketQueue& operator=(const TdapSocketQueue&) = delete;

  // Copies head and data into a free element (or a new one) and appends it; false without memory,
  // in which case an element taken from the free list goes back to it.
  bool Enqueue(const void* head, ULONG headSize, const void* data, ULONG dataSize);
  // The first queued element, or null; hand it back with Recycle.
  TdapQueueElement* Dequeue();
  void Recycle(TdapQueueElement* element);
  // Every queued element back to the free list, unsent.
  void Drain();
  // True while nothing waits to be sent.
  bool Empty() const { return m_head == nullptr; }

 private:
  TdapQueueElement* TakeFree();
  static bool Reserve(TdapQueueElement* element, ULONG size);

  TdapQueueElement* m_head = nullptr;
  TdapQueueElement* m_tail = nullptr;
  TdapQueueElement* m_free = nullptr;
};
