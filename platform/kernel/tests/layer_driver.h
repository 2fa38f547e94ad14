// A small test driver for the I/O manager tests. Each of its devices is a layer of a device stack:
// a layer with a lower device forwards every request with a completion routine; the bottom layer
// serves requests itself or queues them (cancellable) for the test to complete.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wdm.h>

namespace kernel_test {

// Control codes the bottom layer serves: it records the input it saw, writes 0xA0, 0xA1, ... over
// the whole output it was given and reports BottomInformation bytes with BottomStatus.
constexpr ULONG IoctlEcho(ULONG method) { return CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, method, FILE_ANY_ACCESS); }

struct Layer {
  char name[16];
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  bool pend;            // bottom: queue reads, writes and I/O controls instead of serving them
  bool holdCompletion;  // forwarding layer: its completion routine returns STATUS_MORE_PROCESSING_REQUIRED
  PIRP held;            // the IRP its completion routine held
  // Called by the forwarding layer's completion routine just before it returns.
  void (*inCompletionRoutine)(PIRP irp);
  ULONG_PTR bottomInformation;
  NTSTATUS bottomStatus;
  KPROCESSOR_MODE seenMode;  // bottom: RequestorMode of the last request
  // Bottom: when set, an I/O control ends with the status it returns, decided during the request
  // (in the requester's context), and no output.
  NTSTATUS (*serveControl)(PIRP irp);
  UCHAR seenInput[64];
  ULONG seenInputLength;
};

// The log of what the layers did, in order ("create bottom \DmaSet2", "done middle", "cleanup bottom").
void Log(const std::string& entry);
std::vector<std::string> TakeLog();

// Loads the driver "layers" (once per call; UnloadLayers undoes it) and creates a named bottom
// device \Device\<bottomName> with the given flags, plus `forwarders` layers attached above it.
// Returns the layers bottom first.
std::vector<Layer*> LoadLayers(const char* bottomName, ULONG deviceFlags, int forwarders);
PDRIVER_OBJECT LayersDriver();
// Detaches and deletes one layer's device (the top one) now; UnloadLayers leaves it out.
void DeleteLayer(Layer* layer);
// Detaches and deletes every layer device and unloads the driver.
void UnloadLayers();

// Requests queued by a pending bottom layer. TakeQueued returns one whose cancel routine it took
// back (null when none is left or cancellation got it first).
PIRP TakeQueued();
size_t QueuedCount();

UNICODE_STRING Text(const char16_t* s);

}  // namespace kernel_test
