#include "tdap_socket_queue.h"

#include <cstring>
#include <new>

TdapSocketQueue::~TdapSocketQueue() {
  Drain();
  while (m_free != nullptr) {
    TdapQueueElement* element = m_free;
    m_free = element->next;
    delete[] element->buffer;
    delete element;
  }
}

TdapQueueElement* TdapSocketQueue::TakeFree() {
  TdapQueueElement* element = m_free;
  if (element != nullptr) {
    m_free = element->next;
    element->next = nullptr;
    return element;
  }
  return new (std::nothrow) TdapQueueElement;
}

bool TdapSocketQueue::Reserve(TdapQueueElement* element, ULONG size) {
  if (element->buffer != nullptr && element->capacity >= size) return true;
  BYTE* bigger = new (std::nothrow) BYTE[size];
  if (bigger == nullptr) return false;
  delete[] element->buffer;
  element->buffer = bigger;
  element->capacity = size;
  return true;
}

bool TdapSocketQueue::Enqueue(const void* head, ULONG headSize, const void* data, ULONG dataSize) {
  TdapQueueElement* element = TakeFree();
  if (element == nullptr) return false;
  if (!Reserve(element, headSize + dataSize)) {
    Recycle(element);
    return false;
  }
  if (headSize != 0) std::memcpy(element->buffer, head, headSize);
  if (dataSize != 0) std::memcpy(element->buffer + headSize, data, dataSize);
  element->length = headSize + dataSize;
  element->next = nullptr;
  if (m_tail != nullptr) {
    m_tail->next = element;
  } else {
    m_head = element;
  }
  m_tail = element;
  return true;
}

TdapQueueElement* TdapSocketQueue::Dequeue() {
  TdapQueueElement* element = m_head;
  if (element == nullptr) return nullptr;
  m_head = element->next;
  if (m_head == nullptr) m_tail = nullptr;
  element->next = nullptr;
  return element;
}

void TdapSocketQueue::Recycle(TdapQueueElement* element) {
  element->length = 0;
  element->next = m_free;
  m_free = element;
}

void TdapSocketQueue::Drain() {
  while (TdapQueueElement* element = Dequeue()) Recycle(element);
}
