#include "hid_features.h"

#include "tdit_connection.h"

namespace {

constexpr ULONG kModeLimit = 16;

// The report's length with its id byte; 0 for an id that is no feature.
ULONG FeatureLength(UCHAR id) {
  switch (id) {
    case TDIT_FEATURE_LINK_PATH: return 1 + TDIT_LINK_PATH_BYTES;
    case TDIT_FEATURE_INPUT_MODES: return 13;
    case TDIT_FEATURE_KEYBOARD_INDICATORS: return 5;
    case TDIT_FEATURE_TOUCH_SETTING: return 3;
    case TDIT_FEATURE_STATE: return 4;
    case 6:
    case 8:
    case 10:
    case 12: return 2;
    default: return 0;
  }
}

NTSTATUS CheckPacket(PHID_XFER_PACKET packet, ULONG* length) {
  if (packet == nullptr || packet->reportBuffer == nullptr) return STATUS_INVALID_PARAMETER;
  *length = FeatureLength(packet->reportId);
  if (*length == 0) return STATUS_INVALID_PARAMETER;
  return packet->reportBufferLen < *length ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

NTSTATUS SetInputModes(const UCHAR* data) {
  ULONG modes[3];
  RtlCopyMemory(modes, data, sizeof modes);
  for (ULONG mode : modes) {
    if (mode >= kModeLimit) return STATUS_INVALID_PARAMETER;
  }
  if (RtlCompareMemory(modes, TditHid.Modes, sizeof modes) == sizeof modes) return STATUS_SUCCESS;
  RtlCopyMemory(TditHid.Modes, modes, sizeof modes);
  if (modes[0] != kInjected && modes[1] != kInjected && modes[2] != kInjected) TditHidStartReleaseRounds(2);
  KeSetEvent(&TditHid.WorkerEvent, IO_NO_INCREMENT, FALSE);
  return STATUS_SUCCESS;
}

VOID ClearTouchTable(TDIT_HID_DEVICE* device) {
  KIRQL irql;
  KeAcquireSpinLock(&device->StateLock, &irql);
  RtlZeroMemory(device->Input.TouchTable, sizeof device->Input.TouchTable);
  KeReleaseSpinLock(&device->StateLock, irql);
}

VOID SetLinkPath(TDIT_HID_DEVICE* device, const UCHAR* path) {
  KeWaitForSingleObject(&TditHid.ConnectionMutex, Executive, KernelMode, FALSE, nullptr);
  RtlCopyMemory(TditHid.LinkPath, path, TDIT_LINK_PATH_BYTES);
  BOOLEAN empty = path[0] == 0 && path[1] == 0;
  KeReleaseMutex(&TditHid.ConnectionMutex, FALSE);
  if (empty) ClearTouchTable(device);
  TditHidDecideConnection();
}

// Binds a touch collection's input report id to a device number; ids of collections the
// descriptor does not hold are ignored like any other.
VOID SetTouchBinding(TDIT_HID_DEVICE* device, UCHAR reportId, UCHAR deviceNumber) {
  if (reportId < 5 || reportId > 11 || (reportId & 1) == 0) return;
  ULONG collection = (reportId - 5u) / 2;
  if (collection >= TditTouchCollections(device->EnableFunctions, device->MaxTouchDevices)) return;
  KIRQL irql;
  KeAcquireSpinLock(&device->StateLock, &irql);
  device->Input.TouchTable[collection] = {reportId, deviceNumber};
  KeReleaseSpinLock(&device->StateLock, irql);
}

}  // namespace

NTSTATUS TditHidGetFeature(TDIT_HID_DEVICE* device, PHID_XFER_PACKET packet, ULONG_PTR* information) {
  ULONG length = 0;
  NTSTATUS status = CheckPacket(packet, &length);
  if (!NT_SUCCESS(status)) return status;
  PUCHAR out = packet->reportBuffer;
  RtlZeroMemory(out, length);
  out[0] = packet->reportId;
  switch (packet->reportId) {
    case TDIT_FEATURE_LINK_PATH: RtlCopyMemory(out + 1, TditHid.LinkPath, TDIT_LINK_PATH_BYTES); break;
    case TDIT_FEATURE_INPUT_MODES: RtlCopyMemory(out + 1, TditHid.Modes, sizeof TditHid.Modes); break;
    case TDIT_FEATURE_KEYBOARD_INDICATORS: RtlCopyMemory(out + 1, &device->LedFlags, sizeof device->LedFlags); break;
    case TDIT_FEATURE_TOUCH_SETTING: return STATUS_INVALID_PARAMETER;
    case TDIT_FEATURE_STATE:
      out[1] = static_cast<UCHAR>(TditTouchCollections(device->EnableFunctions, device->MaxTouchDevices));
      break;
    default: out[1] = static_cast<UCHAR>(device->MaxTouchFingers); break;
  }
  *information = length;
  return STATUS_SUCCESS;
}

NTSTATUS TditHidSetFeature(TDIT_HID_DEVICE* device, PHID_XFER_PACKET packet) {
  ULONG length = 0;
  NTSTATUS status = CheckPacket(packet, &length);
  if (!NT_SUCCESS(status)) return status;
  const UCHAR* in = packet->reportBuffer;
  switch (packet->reportId) {
    case TDIT_FEATURE_LINK_PATH: SetLinkPath(device, in + 1); return STATUS_SUCCESS;
    case TDIT_FEATURE_INPUT_MODES: return SetInputModes(in + 1);
    case TDIT_FEATURE_TOUCH_SETTING: SetTouchBinding(device, in[1], in[2]); return STATUS_SUCCESS;
    default: return STATUS_INVALID_PARAMETER;
  }
}
