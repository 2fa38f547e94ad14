// A stand-in for the input service and the input filter driver, installed as "tditdrv.sys" for
// the library tests that watch every request the proxies send. It serves "\\.\tditdrv" as a
// service of version 1.0 and "\\.\tditfltr" as a filter of version 1.1, keeps the link paths,
// modes and peer side it is given, and records each I/O control. It refuses, with
// STATUS_INVALID_PARAMETER, a peer side of kRefusedSide and a mode of kRefusedMode.
#pragma once

#include <basetsd.h>

namespace tdit_stand_in {

constexpr ULONG kRefusedSide = 4;
constexpr ULONG kRefusedMode = 7;

enum StandInDevice : ULONG { kService = 0, kFilter = 1 };

struct StandInRequest {
  ULONG device;  // StandInDevice
  ULONG code;
  ULONG inputLength;
  UCHAR input[24];  // the first bytes of the input
};

// Exported by the stand-in: copies out and forgets the requests recorded so far (at most `max`).
typedef ULONG (*PFN_TAKE_STAND_IN_REQUESTS)(StandInRequest* out, ULONG max);
constexpr const char* kTakeRequestsExport = "TditStandInTakeRequests";

}  // namespace tdit_stand_in
