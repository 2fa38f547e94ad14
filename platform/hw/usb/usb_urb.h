// USB request blocks (URBs) as a USB client driver hands them to the USB stack with
// IOCTL_INTERNAL_USB_SUBMIT_URB: the request header, the requests the link's bus driver makes
// (select configuration, descriptor read, bulk or interrupt transfer, pipe reset), the interface and
// pipe information a configuration selection fills in, USBD status codes and transfer flags, with
// the Windows x64 layouts.
//
// The 32-bit layouts are smaller (pointers of 4 bytes): header 16, pipe request 24, bulk or
// interrupt transfer 72, select configuration 60, descriptor request 80 bytes. A 64-bit stack
// refuses a URB whose Hdr.Length is below the 64-bit size of its function.
#pragma once

#include <cstddef>

#include "usb_descriptors.h"
#include "../../kernel/io_structures.h"
#include "../../kernel/mdl.h"

// ---- The submit control code --------------------------------------------------------------------

#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN
#define USB_SUBMIT_URB 0
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003);

// ---- URB functions ------------------------------------------------------------------------------

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL 0x001E

// ---- USBD status --------------------------------------------------------------------------------
// Bits 31 and 30: 00 success, 01 pending, 10 error, 11 error that halted the endpoint.

typedef LONG USBD_STATUS;

#define USBD_SUCCESS(Status) ((USBD_STATUS)(Status) >= 0)
#define USBD_PENDING(Status) ((ULONG)(Status) >> 30 == 1)
#define USBD_ERROR(Status) ((USBD_STATUS)(Status) < 0)
#define USBD_HALTED(Status) ((ULONG)(Status) >> 30 == 3)

#define USBD_STATUS_SUCCESS ((USBD_STATUS)0x00000000L)
#define USBD_STATUS_PENDING ((USBD_STATUS)0x40000000L)
#define USBD_STATUS_STALL_PID ((USBD_STATUS)0xC0000004L)
#define USBD_STATUS_DEV_NOT_RESPONDING ((USBD_STATUS)0xC0000005L)
#define USBD_STATUS_BABBLE_DETECTED ((USBD_STATUS)0xC0000012L)
#define USBD_STATUS_INVALID_URB_FUNCTION ((USBD_STATUS)0x80000200L)
#define USBD_STATUS_INVALID_PARAMETER ((USBD_STATUS)0x80000300L)
#define USBD_STATUS_INVALID_PIPE_HANDLE ((USBD_STATUS)0x80000600L)
#define USBD_STATUS_ERROR_SHORT_TRANSFER ((USBD_STATUS)0x80000900L)
#define USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR ((USBD_STATUS)0xC0000F00L)
#define USBD_STATUS_INSUFFICIENT_RESOURCES ((USBD_STATUS)0xC0001000L)
#define USBD_STATUS_SET_CONFIG_FAILED ((USBD_STATUS)0xC0002000L)
#define USBD_STATUS_INTERFACE_NOT_FOUND ((USBD_STATUS)0xC0004000L)
#define USBD_STATUS_DEVICE_GONE ((USBD_STATUS)0xC0007000L)
#define USBD_STATUS_CANCELED ((USBD_STATUS)0xC0010000L)

// ---- Transfer flags -----------------------------------------------------------------------------

#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_TRANSFER_DIRECTION(x) ((x) & USBD_TRANSFER_DIRECTION_IN)
#define USBD_SHORT_TRANSFER_OK 2

// What USBD_CreateConfigurationRequestEx puts in every pipe's MaximumTransferSize.
#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE PAGE_SIZE

// ---- Interfaces and pipes -----------------------------------------------------------------------

typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

typedef enum _USBD_PIPE_TYPE {
  UsbdPipeTypeControl = 0,
  UsbdPipeTypeIsochronous = 1,
  UsbdPipeTypeBulk = 2,
  UsbdPipeTypeInterrupt = 3,
} USBD_PIPE_TYPE;

typedef struct _USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  USBD_PIPE_TYPE PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
} USBD_PIPE_INFORMATION, *PUSBD_PIPE_INFORMATION;

// Length covers the header and NumberOfPipes entries of Pipes.
typedef struct _USBD_INTERFACE_INFORMATION {
  USHORT Length;
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;
  USBD_PIPE_INFORMATION Pipes[1];
} USBD_INTERFACE_INFORMATION, *PUSBD_INTERFACE_INFORMATION;

// Size of an interface's information with `numEndpoints` pipes.
#define GET_USBD_INTERFACE_SIZE(numEndpoints)                                       \
  ((USHORT)(offsetof(USBD_INTERFACE_INFORMATION, Pipes) +                            \
            (numEndpoints) * sizeof(USBD_PIPE_INFORMATION)))

// One entry of the list USBD_CreateConfigurationRequestEx takes; a null InterfaceDescriptor ends it.
typedef struct _USBD_INTERFACE_LIST_ENTRY {
  PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
  PUSBD_INTERFACE_INFORMATION Interface;
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;

// ---- URBs ---------------------------------------------------------------------------------------

struct _URB;

struct _URB_HEADER {
  USHORT Length;
  USHORT Function;
  USBD_STATUS Status;
  PVOID UsbdDeviceHandle;
  ULONG UsbdFlags;
};

// Room the host controller driver may use while it owns the request.
struct _URB_HCD_AREA {
  PVOID Reserved8[8];
};

// A null ConfigurationDescriptor deconfigures the device.
struct _URB_SELECT_CONFIGURATION {
  struct _URB_HEADER Hdr;
  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_PIPE_REQUEST {
  struct _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG Reserved;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
  struct _URB_HEADER Hdr;
  PVOID Reserved;
  ULONG Reserved0;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct _URB* UrbLink;
  struct _URB_HCD_AREA hca;
  USHORT Reserved1;
  UCHAR Index;
  UCHAR DescriptorType;
  USHORT LanguageId;
  USHORT Reserved2;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
  struct _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct _URB* UrbLink;
  struct _URB_HCD_AREA hca;
};

typedef struct _URB {
  union {
    struct _URB_HEADER UrbHeader;
    struct _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    struct _URB_PIPE_REQUEST UrbPipeRequest;
    struct _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
  };
} URB, *PURB;

// ---- x64 layouts --------------------------------------------------------------------------------

#ifdef _WIN64
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24 && offsetof(USBD_PIPE_INFORMATION, PipeType) == 4 &&
              offsetof(USBD_PIPE_INFORMATION, PipeHandle) == 8 &&
              offsetof(USBD_PIPE_INFORMATION, MaximumTransferSize) == 16 &&
              offsetof(USBD_PIPE_INFORMATION, PipeFlags) == 20);
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 48 &&
              offsetof(USBD_INTERFACE_INFORMATION, InterfaceHandle) == 8 &&
              offsetof(USBD_INTERFACE_INFORMATION, NumberOfPipes) == 16 &&
              offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);
static_assert(sizeof(USBD_INTERFACE_LIST_ENTRY) == 16);
static_assert(sizeof(_URB_HEADER) == 24 && offsetof(_URB_HEADER, Status) == 4 &&
              offsetof(_URB_HEADER, UsbdDeviceHandle) == 8 && offsetof(_URB_HEADER, UsbdFlags) == 16);
static_assert(sizeof(_URB_HCD_AREA) == 64);
static_assert(sizeof(_URB_SELECT_CONFIGURATION) == 88 &&
              offsetof(_URB_SELECT_CONFIGURATION, ConfigurationDescriptor) == 24 &&
              offsetof(_URB_SELECT_CONFIGURATION, ConfigurationHandle) == 32 &&
              offsetof(_URB_SELECT_CONFIGURATION, Interface) == 40);
static_assert(sizeof(_URB_PIPE_REQUEST) == 40 && offsetof(_URB_PIPE_REQUEST, PipeHandle) == 24);
static_assert(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) == 136 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength) == 36 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBuffer) == 40 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferMDL) == 48 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, hca) == 64 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, Index) == 130 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, DescriptorType) == 131 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId) == 132);
static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 128 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, PipeHandle) == 24 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferFlags) == 32 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferLength) == 36 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBuffer) == 40 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferMDL) == 48 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, hca) == 64);
#endif
