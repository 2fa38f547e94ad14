// A filter above tdbuspci for the tests of its Plug and Play paths: it passes every request down,
// vetoes a query-remove once tdbuspci has agreed to it (when told to), and sends tdbuspci an I/O
// control, a read and a write before it passes the device's start down, and again when the start
// came back failed.
#pragma once

#include <wdm.h>

#include <optional>

namespace tdbuspci::testing {

inline constexpr char16_t kUpperFilterService[] = u"tdpciflt";

// What tdbuspci answered to the filter's requests.
struct StartProbe {
  NTSTATUS ready = STATUS_PENDING;  // IOCTL_TDBUS_QUERY_READY
  ULONG readyValue = 0xFFFFFFFF;
  NTSTATUS speed = STATUS_PENDING;  // IOCTL_TDBUS_GET_USB_SPEED
  NTSTATUS read = STATUS_PENDING;   // on data channel 2; STATUS_PENDING: it was taken (and cancelled)
  NTSTATUS write = STATUS_PENDING;
  LONG outstandingIo = 0;  // tdbuspci's I/O count once they ended
};

struct StartProbes {
  std::optional<StartProbe> beforeStart;
  std::optional<StartProbe> afterFailedStart;
};

// Loads the filter's driver and forgets earlier probes; no veto.
NTSTATUS LoadUpperFilter(PDRIVER_OBJECT* driver);
// The status the next query-removes are failed with; STATUS_SUCCESS: they pass.
void SetQueryRemoveVeto(NTSTATUS status);
StartProbes TakeStartProbes();

}  // namespace tdbuspci::testing
