#include "platform/kernel/structured_exception.h"

namespace platform::kernel {

void RaiseStatus(NTSTATUS status) { throw RaisedStatus(status); }

}  // namespace platform::kernel
