#include "link_control.h"

#include "channel_map.h"
#include "display_association.h"
#include "display_functions.h"
#include "display_slots.h"
#include "io_count.h"
#include "pixel_conversion.h"
#include "registry_parameters.h"
#include "tdbus_ioctl.h"

namespace {

constexpr ULONG kLinkModeDisplays = 1;
constexpr UCHAR kJpegOn = 0x01;
constexpr ULONG kMinExtensionSize = 4;
constexpr UCHAR kSamplingLimit = 4;
constexpr UCHAR kMaxQuality = 100;
constexpr ULONG kUnknownAllowedCode = 0x2221A0;  // answered, as unknown, outside Working too
constexpr UCHAR kVersionMajor = 1;

// One control being served.
struct CONTROL_REQUEST {
  PDEVICE_EXTENSION extension;
  PIRP irp;
  PUCHAR buffer;
  ULONG inputLength;
  ULONG outputLength;
  ULONG channel;
  PDISPLAY_SLOT slot;  // the handle's display slot, for controls that need one
  ULONG_PTR information;
};

typedef NTSTATUS (*CONTROL_HANDLER)(CONTROL_REQUEST& request);

enum CONTROL_FLAGS : UCHAR {
  AnyState = 0x01,       // answered outside Working, without an I/O count
  DisplayChannel = 0x02,  // needs a display channel handle
  DisplayModel = 0x04,    // refused while DriverModel is nonzero
  KernelOnly = 0x08,      // hands out kernel addresses
};

struct CONTROL {
  ULONG code;
  ULONG minInput;
  ULONG minOutput;
  UCHAR flags;
  CONTROL_HANDLER handler;  // NULL: not served
};

ULONG InputU32(const CONTROL_REQUEST& request, ULONG offset = 0) {
  ULONG value;
  RtlCopyMemory(&value, request.buffer + offset, sizeof value);
  return value;
}

NTSTATUS Answer(CONTROL_REQUEST& request, const VOID* data, ULONG size) {
  RtlCopyMemory(request.buffer, data, size);
  request.information = size;
  return STATUS_SUCCESS;
}

NTSTATUS AnswerU32(CONTROL_REQUEST& request, ULONG value) { return Answer(request, &value, sizeof value); }

// ---- Link-wide controls -------------------------------------------------------------------------

NTSTATUS QueryReady(CONTROL_REQUEST& request) {
  ULONG state = GetDeviceState(request.extension);
  if (state == SurpriseRemoved || state == Removed) return AnswerU32(request, 0);
  if (request.channel == 0) return AnswerU32(request, 1);
  PDISPLAY_SLOT slot = DisplaySlotOfChannel(request.extension, request.channel);
  if (slot == nullptr) return STATUS_INVALID_PARAMETER;
  return AnswerU32(request, slot->DisplayId != kNoDisplay ? 1 : 0);
}

NTSTATUS GetDeviceInfo(CONTROL_REQUEST& request) {
  return Answer(request, request.extension->DeviceInfo, sizeof request.extension->DeviceInfo);
}

NTSTATUS Nop(CONTROL_REQUEST&) { return STATUS_SUCCESS; }

NTSTATUS GetLinkMode(CONTROL_REQUEST& request) { return AnswerU32(request, request.extension->LinkMode); }

NTSTATUS SetLinkMode(CONTROL_REQUEST& request) {
  PDEVICE_EXTENSION extension = request.extension;
  ULONG mode = InputU32(request);
  if (extension->LinkMode == kLinkModeDisplays && mode != kLinkModeDisplays) DetachAllDisplays(extension);
  // Modes above 2 are kept as they came.
  extension->LinkMode = mode;
  WriteParameter(u"LinkMode", sizeof mode, &mode);
  return STATUS_SUCCESS;
}

NTSTATUS AttachDisplayControl(CONTROL_REQUEST& request) {
  if (request.extension->LinkMode != kLinkModeDisplays) return STATUS_UNSUCCESSFUL;
  return AttachDisplay(request.extension, request.buffer, request.inputLength);
}

NTSTATUS DetachDisplayControl(CONTROL_REQUEST& request) {
  if (request.extension->LinkMode != kLinkModeDisplays) return STATUS_UNSUCCESSFUL;
  DetachDisplay(request.extension, InputU32(request));
  return STATUS_SUCCESS;
}

NTSTATUS GetUsbSpeed(CONTROL_REQUEST& request) { return AnswerU32(request, request.extension->UsbSpeed); }

NTSTATUS GetRevision(CONTROL_REQUEST& request) { return AnswerU32(request, TDBUS_REVISION); }

NTSTATUS GetDeviceFlags(CONTROL_REQUEST& request) { return AnswerU32(request, TDBUS_DEVICE_FLAGS); }

NTSTATUS QueryCompression(CONTROL_REQUEST& request) {
  // The first four bytes go back as the caller put them; what the caller did not give is zero.
  UCHAR answer[8] = {};
  RtlCopyMemory(answer, request.buffer, request.inputLength < 4 ? request.inputLength : 4);
  return Answer(request, answer, sizeof answer);
}

NTSTATUS SetCompression(CONTROL_REQUEST& request) {
  PDEVICE_EXTENSION extension = request.extension;
  TDBUS_COMPRESSION settings = {};
  RtlCopyMemory(&settings, request.buffer,
                request.inputLength < sizeof settings ? request.inputLength : sizeof settings);
  if ((settings.Flags & kJpegOn) == 0) {
    extension->EnableJpeg = 0;
    return STATUS_SUCCESS;
  }
  extension->EnableJpeg = 1;
  if (settings.ExtensionSize < kMinExtensionSize || request.inputLength < sizeof settings) return STATUS_SUCCESS;
  if (settings.Sampling < kSamplingLimit) extension->Sampling = settings.Sampling;
  if (settings.Quality <= kMaxQuality) extension->Quality = settings.Quality;
  extension->ThroughPut = settings.ThroughPut;
  if (settings.ThroughPut == 0) extension->EnableJpeg = 0;
  return STATUS_SUCCESS;
}

NTSTATUS GetDisplayNumberControl(CONTROL_REQUEST& request) {
  return AnswerU32(request, GetDisplayNumber(request.extension, InputU32(request)));
}

NTSTATUS GetVersion(CONTROL_REQUEST& request) {
  UCHAR version[8] = {kVersionMajor, 0};
  return Answer(request, version, sizeof version);
}

// ---- Display-channel controls -------------------------------------------------------------------

NTSTATUS QueryPrimaryClient(CONTROL_REQUEST& request) {
  return AnswerU32(request, request.slot->PrimaryContext != nullptr ? 1 : 0);
}

NTSTATUS QuerySecondaryClient(CONTROL_REQUEST& request) {
  return AnswerU32(request, request.slot->SecondaryContext != nullptr ? 1 : 0);
}

NTSTATUS SetDisplayParam(CONTROL_REQUEST& request) {
  request.slot->Secondary = InputU32(request);
  NotifyDisplayClients(request.extension, request.slot, TDBUS_NOTIFY_DISPLAY_PARAM, &request.slot->Secondary);
  return STATUS_SUCCESS;
}

NTSTATUS GetDisplayParam(CONTROL_REQUEST& request) { return AnswerU32(request, request.slot->Secondary); }

NTSTATUS SetRotation(CONTROL_REQUEST& request) {
  ULONG rotation = InputU32(request);
  if (rotation > kMaxRotation) return STATUS_INVALID_PARAMETER;
  request.slot->Rotation = rotation;
  NotifyDisplayClients(request.extension, request.slot, TDBUS_NOTIFY_ROTATION, &request.slot->Rotation);
  return STATUS_SUCCESS;
}

NTSTATUS GetRotation(CONTROL_REQUEST& request) { return AnswerU32(request, request.slot->Rotation); }

NTSTATUS GetLinkInfoControl(CONTROL_REQUEST& request) {
  TDBUS_LINK_INFO info = {};
  NTSTATUS status = GetLinkInfo(request.slot->Association, &info);
  if (!NT_SUCCESS(status)) return status;
  return Answer(request, &info, sizeof info);
}

NTSTATUS AssociateDisplayControl(CONTROL_REQUEST& request) {
  TDBUS_ASSOCIATE_DISP association;
  RtlCopyMemory(&association, request.buffer, sizeof association);
  if (association.DisplayNumber != TDBUS_NO_DISPLAY_NUMBER && association.DisplayNumber > kMaxDisplayNumber)
    return STATUS_INVALID_PARAMETER;
  NTSTATUS status = AssociateDisplay(request.slot->Association, association.DisplayNumber,
                                     association.NoWait == 0 ? kAssociationWaitMs : 0, &association.Status);
  if (!NT_SUCCESS(status)) return status;
  return Answer(request, &association, sizeof association);
}

// The two controls below take the display channel from their input and hand out kernel
// addresses, so they serve kernel-mode callers only.
NTSTATUS GetClientContext(CONTROL_REQUEST& request) {
  PDISPLAY_SLOT slot = DisplaySlotOfChannel(request.extension, InputU32(request));
  if (slot == nullptr) return STATUS_INVALID_PARAMETER;
  PVOID context = slot->PrimaryContext;
  if (context == nullptr) return STATUS_UNSUCCESSFUL;
  return Answer(request, &context, sizeof context);
}

NTSTATUS GetDisplayInterface(CONTROL_REQUEST& request) {
  TDBUS_DISPLAY_INTERFACE_REQUEST input;
  RtlCopyMemory(&input, request.buffer, sizeof input);
  PDISPLAY_SLOT slot = DisplaySlotOfChannel(request.extension, input.DisplayChannel);
  if (slot == nullptr) return STATUS_INVALID_PARAMETER;
  TDBUS_DISPLAY_INTERFACE displayInterface;
  BuildDisplayInterface(slot, input.TableSelect != 0, &displayInterface);
  return Answer(request, &displayInterface, sizeof displayInterface);
}

const CONTROL kControls[] = {
    {IOCTL_TDBUS_QUERY_PRIMARY_CLIENT, 0, 4, AnyState | DisplayChannel, QueryPrimaryClient},
    {IOCTL_TDBUS_SET_DISPLAY_PARAM, 4, 0, DisplayChannel, SetDisplayParam},
    {IOCTL_TDBUS_QUERY_SECONDARY_CLIENT, 0, 4, AnyState | DisplayChannel, QuerySecondaryClient},
    {IOCTL_TDBUS_GET_CLIENT_CONTEXT, 4, sizeof(PVOID), KernelOnly, GetClientContext},
    {IOCTL_TDBUS_SET_ROTATION, 4, 0, DisplayChannel, SetRotation},
    {IOCTL_TDBUS_QUERY_READY, 0, 4, AnyState, QueryReady},
    {IOCTL_TDBUS_GET_DEVICE_INFO, 0, 16, 0, GetDeviceInfo},
    {IOCTL_TDBUS_GET_DISPLAY_PARAM, 0, 4, DisplayChannel, GetDisplayParam},
    {IOCTL_TDBUS_GET_ROTATION, 0, 4, DisplayChannel, GetRotation},
    {IOCTL_TDBUS_NOP, 4, 0, 0, Nop},
    {IOCTL_TDBUS_GET_DISPLAY_INTERFACE, sizeof(TDBUS_DISPLAY_INTERFACE_REQUEST), sizeof(TDBUS_DISPLAY_INTERFACE),
     DisplayModel | KernelOnly, GetDisplayInterface},
    {IOCTL_P2USBDDI_GET_LINK_INFO, 0, 16, DisplayChannel, GetLinkInfoControl},
    {IOCTL_P2USBDDI_ASSOCIATE_DISP, 16, 16, DisplayChannel | DisplayModel, AssociateDisplayControl},
    {IOCTL_TDBUS_GET_LINK_MODE, 0, 4, DisplayModel, GetLinkMode},
    {IOCTL_TDBUS_SET_LINK_MODE, 4, 0, DisplayModel, SetLinkMode},
    {IOCTL_TDBUS_ATTACH_DISPLAY, sizeof(TD_DISPLAY_DESCRIPTOR), 0, DisplayModel, AttachDisplayControl},
    {IOCTL_TDBUS_DETACH_DISPLAY, 4, 0, DisplayModel, DetachDisplayControl},
    {IOCTL_TDBUS_GET_USB_SPEED, 0, 4, 0, GetUsbSpeed},
    {IOCTL_TDBUS_GET_REVISION, 0, 4, 0, GetRevision},
    {IOCTL_TDBUS_GET_DEVICE_FLAGS, 0, 4, 0, GetDeviceFlags},
    {IOCTL_TDBUS_QUERY_COMPRESSION, 0, 8, 0, QueryCompression},
    {IOCTL_TDBUS_SET_COMPRESSION, 8, 0, DisplayModel, SetCompression},
    {IOCTL_TDBUS_NOP_NEITHER, 0, 0, 0, Nop},
    {IOCTL_TDBUS_GET_DISPLAY_NUMBER, 4, 4, 0, GetDisplayNumberControl},
    {IOCTL_TDBUS_GET_VERSION, 0, 8, 0, GetVersion},
    {kUnknownAllowedCode, 0, 0, AnyState, nullptr},
};

const CONTROL* FindControl(ULONG code) {
  for (const CONTROL& control : kControls)
    if (control.code == code) return &control;
  return nullptr;
}

NTSTATUS Serve(const CONTROL& control, CONTROL_REQUEST& request) {
  bool sized = request.inputLength >= control.minInput && request.outputLength >= control.minOutput &&
               (request.buffer != nullptr || (control.minInput == 0 && control.minOutput == 0));
  if (!sized) return STATUS_BUFFER_TOO_SMALL;
  if ((control.flags & DisplayModel) != 0 && request.extension->DriverModel != 0) return STATUS_UNSUCCESSFUL;
  if ((control.flags & KernelOnly) != 0 && request.irp->RequestorMode != KernelMode) return STATUS_ACCESS_DENIED;
  if ((control.flags & DisplayChannel) != 0) {
    request.slot = DisplaySlotOfChannel(request.extension, request.channel);
    if (request.slot == nullptr) return STATUS_INVALID_PARAMETER;
  }
  if (control.handler == nullptr) return STATUS_INVALID_PARAMETER;
  return control.handler(request);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = NT_ERROR(status) ? 0 : information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = BusExtension(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  CONTROL_REQUEST request = {};
  request.extension = extension;
  request.irp = irp;
  request.buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  request.inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  request.outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (stack->FileObject != nullptr)
    request.channel = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(stack->FileObject->FsContext));
  const CONTROL* control = FindControl(stack->Parameters.DeviceIoControl.IoControlCode);
  bool counted = CanAcceptIoRequests(extension);
  if (!counted && (control == nullptr || (control->flags & AnyState) == 0))
    return Complete(irp, STATUS_INVALID_DEVICE_STATE, 0);
  NTSTATUS status = control != nullptr ? Serve(*control, request) : STATUS_INVALID_PARAMETER;
  Complete(irp, status, request.information);
  if (counted) IoDecrement(extension);
  return status;
}
