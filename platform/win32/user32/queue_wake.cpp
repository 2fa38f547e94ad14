#include "queue_wake.h"

#include "../../kernel/kernel_event.h"
#include "../../kernel/object_manager.h"

namespace platform::win32::user32 {

QueueWake::~QueueWake() { Detach(); }

void QueueWake::notify_all() {
  changed_.notify_all();
  if (event_ != nullptr) KeSetEvent(static_cast<PRKEVENT>(event_), IO_NO_INCREMENT, FALSE);
}

void QueueWake::Attach(void* event) {
  Detach();
  event_ = event;
}

void QueueWake::Detach() {
  if (event_ == nullptr) return;
  ObfDereferenceObject(event_);
  event_ = nullptr;
}

}  // namespace platform::win32::user32
