// Exceptions raised by kernel routines, and the __try/__except form drivers catch them with.
//
// On Windows some routines (MmProbeAndLockPages, ProbeForRead, ExRaiseStatus) raise a structured
// exception that the caller's __try/__except block catches. Here such a routine throws a
// RaisedStatus C++ exception carrying the status, and the macros below turn the driver's
//     __try { ... } __except (EXCEPTION_EXECUTE_HANDLER) { status = GetExceptionCode(); }
// into try/catch. The filter expression must be EXCEPTION_EXECUTE_HANDLER (it is not evaluated:
// every raised status is handled). An exception no driver catches ends the process, as an
// unhandled kernel exception stops Windows.
#pragma once

#include "kernel_types.h"

// What a raised status is thrown as; the __except form below catches it.
namespace platform::kernel {

class RaisedStatus {
 public:
  explicit RaisedStatus(NTSTATUS status) : status_(status) {}
  NTSTATUS Status() const { return status_; }

 private:
  NTSTATUS status_;
};

}  // namespace platform::kernel

#define EXCEPTION_EXECUTE_HANDLER 1
#define __try try
#define __except(filter) catch (const ::platform::kernel::RaisedStatus& td_raised_status)
#define GetExceptionCode() (td_raised_status.Status())
