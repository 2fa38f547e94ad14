// usbdevcore: the USB device-controller library for the USB3380 bridge. An export driver without a
// device object of its own: its client (the controller-side function driver) reserves room for the
// library's state inside its own device extension and passes that address first to every call.
//
// Calling order: at AddDevice UDev_GetSizeofLibraryExtension and UDev_InitializeLibraryExtension;
// at start (PASSIVE_LEVEL) UDev_StartDevice with the translated resources, UDev_ConstructDevice
// with the client's descriptor set, then UDev_UsbEnable; device events then arrive through the
// descriptor set's EventCallback at DISPATCH_LEVEL, and on UDEV_EVENT_SET_CONFIGURATION the client
// creates its endpoints and moves data. Before a low-power state UDev_DeconstructDevice, after it
// UDev_ConstructDevice and UDev_UsbEnable again; at stop UDev_StopDevice, at removal
// UDev_RemoveDevice.
#pragma once

#include <wdm.h>
#include <usb.h>

#define UDEV_LIBRARY_VERSION 0x12070C00u

// Device events: UDEV_DESCRIPTOR_SET::Event when EventCallback is called.
#define UDEV_EVENT_ATTACHED 2
#define UDEV_EVENT_DETACHED 3
#define UDEV_EVENT_BUS_RESET 4
#define UDEV_EVENT_SETUP 5
#define UDEV_EVENT_SET_CONFIGURATION 6
#define UDEV_EVENT_SUSPEND 8
#define UDEV_EVENT_RESUME 9
#define UDEV_EVENT_RESUME_SIGNAL 10
#define UDEV_EVENT_STOPPED 11

// UDEV_DESCRIPTOR_SET::Speed
#define UDEV_SPEED_UNKNOWN 0
#define UDEV_SPEED_FULL 1
#define UDEV_SPEED_HIGH 2
#define UDEV_SPEED_SUPER 3

// UDEV_DESCRIPTOR_SET::DeviceState
#define UDEV_DEVICE_DETACHED 1
#define UDEV_DEVICE_ATTACHED 2
#define UDEV_DEVICE_SUSPENDED 3

// UDEV_DESCRIPTOR_SET::EnableState
#define UDEV_ENABLE_STOPPED 0
#define UDEV_ENABLE_DECONSTRUCTED 1
#define UDEV_ENABLE_DISABLED 3
#define UDEV_ENABLE_ENABLED 4

// UDEV_TRANSFER::Flags
#define UDEV_TRANSFER_ALWAYS_PIO 0x20000000u
// IN: complete as soon as the data is in the chip, and do not end with a short packet.
#define UDEV_TRANSFER_COMPLETE_IN_CHIP 0x40000000u
// IN: always end with a short or zero-length packet. OUT: the transfer ends only with a short one.
#define UDEV_TRANSFER_SHORT_PACKET_END 0x80000000u

// UDev_EpCreate flags.
#define UDEV_ENDPOINT_NO_DMA 0x80u

#define UDEV_ENDPOINT_RECORDS 9
#define UDEV_STRING_ENTRIES 10
#define UDEV_CLIENT_STRINGS 8

typedef struct _UDEV_INIT_BLOCK {
  ULONG Size;
  PDEVICE_OBJECT DeviceObject;
  PDEVICE_OBJECT LowerDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  BOOLEAN ClientHandlesInterrupt;
} UDEV_INIT_BLOCK, *PUDEV_INIT_BLOCK;

struct _UDEV_DESCRIPTOR_SET;
typedef NTSTATUS NTAPI UDEV_EVENT_CALLBACK(PDEVICE_OBJECT ClientContext, struct _UDEV_DESCRIPTOR_SET* DescriptorSet);
typedef UDEV_EVENT_CALLBACK* PUDEV_EVENT_CALLBACK;

// The client's descriptors and the device state the library reports in it; the library keeps a
// pointer to it and writes into it (and into the descriptors: bcdUSB, bMaxPacketSize0 and the
// configurations' bDescriptorType follow the negotiated speed).
typedef struct _UDEV_DESCRIPTOR_SET {
  PDEVICE_OBJECT ClientContext;
  PUSB_DEVICE_DESCRIPTOR DeviceDescriptor;
  PUSB_DEVICE_QUALIFIER_DESCRIPTOR DeviceQualifier;
  PUSB_CONFIGURATION_DESCRIPTOR FullSpeedConfiguration;
  PUSB_CONFIGURATION_DESCRIPTOR HighSpeedConfiguration;
  PUSB_CONFIGURATION_DESCRIPTOR SuperSpeedConfiguration;
  PUSB_STRING_DESCRIPTOR LanguageIds;
  PCSTR Strings[UDEV_CLIENT_STRINGS];  // ASCII texts of string indexes 1..8, NULL for none
  PUDEV_EVENT_CALLBACK EventCallback;
  ULONG Event;
  USB_DEFAULT_PIPE_SETUP_PACKET SetupPacket;
  UCHAR ConfigurationValue;
  CHAR EndpointCount;  // -1: speed not yet known
  ULONG Speed;
  UCHAR RemoteWakeupEnabled;
  ULONG DeviceState;
  ULONG EnableState;
} UDEV_DESCRIPTOR_SET, *PUDEV_DESCRIPTOR_SET;

#ifdef _WIN64
static_assert(offsetof(UDEV_DESCRIPTOR_SET, Strings) == 0x38 && offsetof(UDEV_DESCRIPTOR_SET, EventCallback) == 0x78 &&
              offsetof(UDEV_DESCRIPTOR_SET, Event) == 0x80 && offsetof(UDEV_DESCRIPTOR_SET, SetupPacket) == 0x84 &&
              offsetof(UDEV_DESCRIPTOR_SET, ConfigurationValue) == 0x8C &&
              offsetof(UDEV_DESCRIPTOR_SET, Speed) == 0x90 && offsetof(UDEV_DESCRIPTOR_SET, EnableState) == 0x9C);
#endif

struct _UDEV_TRANSFER;
typedef VOID NTAPI UDEV_PASSIVE_COMPLETION(PDEVICE_OBJECT DeviceObject, struct _UDEV_TRANSFER* Transfer);
typedef UDEV_PASSIVE_COMPLETION* PUDEV_PASSIVE_COMPLETION;
typedef VOID NTAPI UDEV_COMPLETION(PVOID LibraryExtension, PDEVICE_OBJECT DeviceObject, struct _UDEV_TRANSFER* Transfer);
typedef UDEV_COMPLETION* PUDEV_COMPLETION;

// One transfer on one endpoint, owned by the client; it must stay valid until it completes.
typedef struct _UDEV_TRANSFER {
  PVOID Context;
  UCHAR EndpointIndex;
  PVOID Buffer;  // non-paged; PIO reads whole words, so OUT buffers need room up to a multiple of 4
  ULONG Length;
  PMDL Mdl;      // or NULL: the library describes Buffer itself
  ULONG Flags;
  PUDEV_PASSIVE_COMPLETION PassiveCompletion;
  PUDEV_COMPLETION Completion;
  PKEVENT Event;
  ULONG Actual;
  NTSTATUS Status;
} UDEV_TRANSFER, *PUDEV_TRANSFER;

#ifdef _WIN64
static_assert(sizeof(UDEV_TRANSFER) == 0x50 && offsetof(UDEV_TRANSFER, Flags) == 0x28 &&
              offsetof(UDEV_TRANSFER, Actual) == 0x48);
#endif

extern "C" {
NTSTATUS NTAPI DllInitialize(PUNICODE_STRING RegistryPath);
NTSTATUS NTAPI DllUnload(VOID);

ULONG NTAPI UDev_GetVersion(VOID);
ULONG NTAPI UDev_GetSizeofLibraryExtension(VOID);
NTSTATUS NTAPI UDev_InitializeLibraryExtension(PVOID LibraryExtension, PUDEV_INIT_BLOCK InitBlock);
NTSTATUS NTAPI UDev_StartDevice(PVOID LibraryExtension, PCM_PARTIAL_RESOURCE_LIST TranslatedResources);
BOOLEAN NTAPI UDev_StopDevice(PVOID LibraryExtension);
VOID NTAPI UDev_RemoveDevice(PVOID LibraryExtension);
NTSTATUS NTAPI UDev_ConstructDevice(PVOID LibraryExtension, PUDEV_DESCRIPTOR_SET DescriptorSet);
VOID NTAPI UDev_DeconstructDevice(PVOID LibraryExtension);
NTSTATUS NTAPI UDev_UsbEnable(PVOID LibraryExtension);
NTSTATUS NTAPI UDev_UsbDisable(PVOID LibraryExtension);
PVOID NTAPI UDev_GetNetChipBaseAddress(PVOID LibraryExtension);

NTSTATUS NTAPI UDev_EnableTestMode(PVOID LibraryExtension);
VOID NTAPI UDev_SetConfiguration(PVOID LibraryExtension);
VOID NTAPI UDev_UpdateHsFsConfigurations(PVOID LibraryExtension);

NTSTATUS NTAPI UDev_EpCreate(PVOID LibraryExtension, ULONG Index, ULONG Flags, PVOID* Endpoint);
NTSTATUS NTAPI UDev_EpTransfer(PVOID LibraryExtension, PUDEV_TRANSFER Transfer);
NTSTATUS NTAPI UDev_EpTransferStatus(PVOID LibraryExtension, ULONG Index);
NTSTATUS NTAPI UDev_EpSetStall(PVOID LibraryExtension, ULONG Index);
NTSTATUS NTAPI UDev_EpClearStall(PVOID LibraryExtension, ULONG Index);
BOOLEAN NTAPI UDev_EpCancel(PVOID LibraryExtension, ULONG Index, NTSTATUS Status);
NTSTATUS NTAPI UDev_EpCancelAndWait(PVOID LibraryExtension, ULONG Index, NTSTATUS Status, PLARGE_INTEGER Timeout);

BOOLEAN NTAPI UDevAdv_DirqlIsr(PKINTERRUPT Interrupt, PVOID LibraryExtension);
ULONG NTAPI UDevAdv_DpcIsr(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID LibraryExtension);

NTSTATUS NTAPI UDevDebug_ThisIsATest(PVOID LibraryExtension, ULONG Command, PVOID Argument, PVOID Unused);
VOID NTAPI UDevDebug_History(PVOID Argument1, PVOID Argument2, PVOID Argument3, PVOID Argument4);
ULONG NTAPI UDevDebug_PrintVolume(PVOID Argument);
VOID NTAPI UDevDebug_ShowAll(PVOID LibraryExtension);
VOID NTAPI UDevDebug_ShowHistory(PVOID LibraryExtension);
}
