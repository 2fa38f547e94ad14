// Driver objects and the loader seam. A driver is started from its DriverEntry function (a test
// passes it directly; the service loader will find it in the driver's image) and stopped by
// UnloadDriver, which calls its DriverUnload routine and then checks that the driver left nothing
// behind: device objects not deleted, IRPs it allocated and did not free, kernel handles it opened
// and did not close, and pool it allocated and did not free are each a verifier failure.
//
// The platform keeps track of which driver's code each thread is running (dispatch, completion,
// cancel and unload routines, work items, DriverEntry) so that what a driver allocates or opens is
// charged to it.
#pragma once

#include "io_structures.h"
