// The receiver's copy of data that travels with a sent message (WM_COPYDATA, broadcasts that carry
// a structure). The copy lives in pages of its own that become inaccessible once the receiver's
// call returns: a receiver that keeps the pointer and reads it later faults at once, as it would
// on Windows, instead of reading stale data.
#pragma once

#include <cstddef>

#include "../../base/windows_types.h"

namespace platform::win32::user32 {

class MessageDataCopy {
 public:
  // Copies `size` bytes from `source`; a null source leaves `size` zero bytes to fill in. Size 0
  // gives an empty copy with a valid address.
  MessageDataCopy(const void* source, size_t size);
  ~MessageDataCopy();
  MessageDataCopy(const MessageDataCopy&) = delete;
  MessageDataCopy& operator=(const MessageDataCopy&) = delete;

  BYTE* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Ends the receiver's access: the pages become inaccessible. The last few retired copies stay
  // reserved so that their addresses are not handed out again at once.
  void Retire();

 private:
  BYTE* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
  bool retired_ = false;
};

}  // namespace platform::win32::user32
