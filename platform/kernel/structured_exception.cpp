#include "structured_exception_control.h"

namespace platform::kernel {

void RaiseStatus(NTSTATUS status) { throw RaisedStatus(status); }

}  // namespace platform::kernel
