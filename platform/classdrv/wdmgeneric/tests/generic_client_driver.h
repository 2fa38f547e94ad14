// "tdgenclient": a small function driver that hands its Plug and Play and power requests to
// wdmgeneric, as the controller-side driver does, and records every callback it gets, in order
// ("StartDevice 1 1", "QueryRemove", "StopDevice touchable", "Save D0->D3", "RemoveDevice").
#pragma once

#include <string>
#include <vector>

#include "platform/classdrv/wdmgeneric/wdmgeneric.h"

namespace generic_client {

constexpr char16_t kService[] = u"tdgenclient";

// What the driver does; reset by Load.
struct Behaviour {
  NTSTATUS start = STATUS_SUCCESS;  // StartDevice's result
  bool allowRemoval = true;         // QueryRemove's answer
  bool finishSaveLater = false;     // the save and restore callbacks return before they are done
};
Behaviour& Behave();

void Load();
void Unload();

std::vector<std::string> TakeLog();
// Waits (with a deadline) until the log holds `entry`; the log is left as it is.
bool WaitForEntry(const std::string& entry);

// The device's remove lock and generic part while the device exists (null before AddDevice and
// after RemoveDevice).
PGENERIC_REMOVE_LOCK RemoveLock();
PGENERIC_EXTENSION GenericPart();

// The context of the save or restore left waiting (finishSaveLater), taken; null when none.
PVOID TakeWaitingContext();

}  // namespace generic_client
