// Compile-time checks, for the 32-bit build, that the kernel's routines and the callbacks drivers
// give it carry the calling convention Windows gives them: stdcall (NTAPI) for nearly all, fastcall
// for the few routines Windows makes fastcall on x86, cdecl for the variadic ones. A routine whose
// declaration lost its convention still builds and runs for callers that see the same
// declaration; a driver image that binds it by name, or a caller through a pointer type of the
// other convention, breaks by a stack off by the arguments' size after each call. The callback
// types carry the convention too, so that a driver routine defined without it does not convert to
// the pointer the kernel calls. On x64 there is one convention and nothing to check, so this file
// builds in the 32-bit tree only.
#include <hidpddi.h>
#include <hidport.h>
#include <kbdmou.h>
#include <ntdd8042.h>
#include <ntddk.h>
#include <usbdlib.h>
#include <wdm.h>
#include <wdmgeneric.h>

#include "platform/base/tests/calling_convention_traits.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/file_share_syscalls.h"
#include "platform/kernel/kernel_semaphore.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/power_syscalls.h"
#include "platform/kernel/process_syscalls.h"
#include "platform/kernel/registry_key_syscalls.h"
#include "platform/kernel/section_syscalls.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/token_syscalls.h"
#include "platform/kernel/user_process.h"

#include <type_traits>

#if !defined(__i386__)
#error "the calling-convention checks belong to the 32-bit build"
#endif

namespace {

using platform::calling_convention_traits::AllFastcall;
using platform::calling_convention_traits::AllStdcall;
using platform::calling_convention_traits::IsStdcall;

// The entry points the loader finds by name, as the pointer types it calls them through, and a
// routine drivers look up with MmGetSystemRoutineAddress, as the type they cast it to.
static_assert(std::is_same_v<decltype(&DriverEntry), PDRIVER_INITIALIZE>);
static_assert(std::is_same_v<decltype(&DllInitialize), NTSTATUS(NTAPI*)(PUNICODE_STRING)>);
static_assert(std::is_same_v<decltype(&DllUnload), NTSTATUS(NTAPI*)()>);
static_assert(std::is_same_v<decltype(&RtlGetVersion), NTSTATUS(NTAPI*)(PRTL_OSVERSIONINFOW)>);

// The routines of each family.
static_assert(AllStdcall(&IoCreateDevice, &IoDeleteDevice, &IoCreateSymbolicLink, &IoAttachDeviceToDeviceStack,
                         &IoDetachDevice, &IoGetDeviceObjectPointer, &IoAllocateIrp, &IoFreeIrp, &IoReuseIrp,
                         &IoSetCompletionRoutineEx, &IoCancelIrp, &IoAcquireCancelSpinLock, &IoReleaseCancelSpinLock,
                         &IoBuildDeviceIoControlRequest, &IoBuildSynchronousFsdRequest, &IoForwardIrpSynchronously,
                         &IoAllocateMdl, &IoFreeMdl, &IoAllocateWorkItem, &IoQueueWorkItem, &IoFreeWorkItem,
                         &IoRegisterDeviceInterface, &IoSetDeviceInterfaceState, &IoGetDeviceInterfaces,
                         &IoInvalidateDeviceRelations, &IoGetDeviceProperty, &IoOpenDeviceRegistryKey,
                         &IoInitializeRemoveLockEx, &IoAcquireRemoveLockEx, &IoReleaseRemoveLockAndWaitEx,
                         &IoCreateNotificationEvent, &IoIsWdmVersionAvailable, &IoInitializeDpcRequest,
                         &IoConnectInterrupt, &IoDisconnectInterrupt, &IoGetDmaAdapter));
static_assert(AllStdcall(&KeInitializeEvent, &KeSetEvent, &KeClearEvent, &KeResetEvent, &KeWaitForSingleObject,
                         &KeWaitForMultipleObjects, &KeInitializeMutex, &KeReleaseMutex, &KeInitializeSemaphore,
                         &KeReleaseSemaphore, &KeInitializeTimerEx, &KeSetTimerEx, &KeCancelTimer, &KeInitializeDpc,
                         &KeInsertQueueDpc, &KeRemoveQueueDpc, &KeFlushQueuedDpcs, &KeInitializeSpinLock,
                         &KeAcquireSpinLock, &KeReleaseSpinLock, &KeAcquireSpinLockAtDpcLevel,
                         &KeReleaseSpinLockFromDpcLevel, &KeGetCurrentIrql, &KeRaiseIrql, &KeLowerIrql,
                         &KeRaiseIrqlToDpcLevel, &KeQuerySystemTime, &KeQueryInterruptTime, &KeStallExecutionProcessor,
                         &KeDelayExecutionThread, &KeGetCurrentThread, &KeSetPriorityThread, &KeSynchronizeExecution,
                         &KeAcquireInterruptSpinLock, &KeReleaseInterruptSpinLock));
static_assert(AllStdcall(&ExAllocatePoolWithTag, &ExAllocatePool, &ExFreePoolWithTag, &ExFreePool,
                         &ExInitializeFastMutex, &ExInterlockedInsertHeadList, &ExInterlockedInsertTailList,
                         &ExInterlockedRemoveHeadList, &ObReferenceObjectByHandle, &ObReferenceObjectByPointer,
                         &ObReferenceObjectByName, &PsCreateSystemThread, &PsTerminateSystemThread,
                         &PsGetCurrentThread, &PsGetCurrentThreadId, &PsGetCurrentProcess, &PsGetCurrentProcessId,
                         &PsGetProcessId, &PoRequestPowerIrp, &PoCallDriver, &PoStartNextPowerIrp, &PoSetPowerState,
                         &MmMapIoSpace, &MmUnmapIoSpace, &MmProbeAndLockPages, &MmUnlockPages,
                         &MmMapLockedPagesSpecifyCache, &MmBuildMdlForNonPagedPool, &MmGetSystemRoutineAddress,
                         &CmRegisterCallback, &CmUnRegisterCallback, &SeSinglePrivilegeCheck, &HalGetBusDataByOffset,
                         &HalSetBusDataByOffset, &READ_REGISTER_ULONG, &WRITE_REGISTER_ULONG));
static_assert(AllStdcall(&RtlInitUnicodeString, &RtlCopyUnicodeString, &RtlAppendUnicodeToString,
                         &RtlCompareUnicodeString, &RtlEqualUnicodeString, &RtlUnicodeStringToAnsiString,
                         &RtlFreeUnicodeString, &RtlIntegerToUnicodeString, &RtlUnicodeStringToInteger,
                         &RtlCompareMemory, &RtlWriteRegistryValue, &RtlGetVersion));
static_assert(AllStdcall(&ZwCreateFile, &ZwReadFile, &ZwWriteFile, &ZwDeviceIoControlFile, &ZwCancelIoFile, &ZwClose,
                         &ZwCreateEvent, &ZwOpenKey, &ZwCreateKey, &ZwQueryValueKey, &ZwSetValueKey,
                         &ZwEnumerateKey, &ZwDeleteKey, &ZwLoadDriver, &ZwUnloadDriver));
static_assert(AllStdcall(&NtCreateFile, &NtOpenFile, &NtReadFile, &NtDeviceIoControlFile, &NtCancelIoFileEx, &NtClose,
                         &NtCreateEvent, &NtWaitForSingleObject, &NtWaitForMultipleObjects, &NtCreateThreadEx,
                         &NtOpenKey, &NtQueryValueKey, &NtLoadDriver, &NtGetDeviceInterfaceList,
                         &NtGetPlugPlayEvent, &NtGetPowerEvent, &NtCreateUserProcess, &NtQueryInformationProcess,
                         &NtOpenProcessToken, &NtCreateSection, &NtMapViewOfSection, &NtAddFileShare));
// The export drivers' routines: the HID class and parser, the generic WDM library, the USB
// configuration helpers.
static_assert(AllStdcall(&HidRegisterMinidriver, &HidP_GetCollectionDescription, &HidP_GetCaps, &HidP_GetUsages,
                         &GetSizeofGenericExtension, &InitializeGenericExtension, &GenericDispatchPnp,
                         &GenericDispatchPower, &GenericAcquireRemoveLock, &GenericReleaseRemoveLock,
                         &USBD_ParseConfigurationDescriptorEx, &USBD_CreateConfigurationRequestEx));

// The routines Windows makes fastcall on x86: the first two arguments in ECX and EDX.
static_assert(AllFastcall(&IofCallDriver, &IofCompleteRequest, &ObfReferenceObject, &ObfDereferenceObject,
                          &ExAcquireFastMutex, &ExReleaseFastMutex, &KeAcquireInStackQueuedSpinLock,
                          &KeReleaseInStackQueuedSpinLock));

// The callbacks drivers give the kernel, the HAL and the class drivers.
static_assert(AllStdcall(PDRIVER_INITIALIZE{}, PDRIVER_ADD_DEVICE{}, PDRIVER_UNLOAD{}, PDRIVER_DISPATCH{},
                         PDRIVER_STARTIO{}, PDRIVER_CANCEL{}, PIO_COMPLETION_ROUTINE{}, PIO_APC_ROUTINE{},
                         PKDEFERRED_ROUTINE{}, PIO_DPC_ROUTINE{}, PIO_WORKITEM_ROUTINE{}, PKSTART_ROUTINE{},
                         PKSERVICE_ROUTINE{}, PKSYNCHRONIZE_ROUTINE{}, PDRIVER_LIST_CONTROL{},
                         PREQUEST_POWER_COMPLETE{}, PEX_CALLBACK_FUNCTION{}, PINTERFACE_REFERENCE{},
                         PINTERFACE_DEREFERENCE{}));
static_assert(AllStdcall(PTRANSLATE_BUS_ADDRESS{}, PGET_DMA_ADAPTER{}, PGET_SET_DEVICE_DATA{}, PPUT_DMA_ADAPTER{},
                         PALLOCATE_COMMON_BUFFER{}, PFREE_COMMON_BUFFER{}, PGET_SCATTER_GATHER_LIST{},
                         PPUT_SCATTER_GATHER_LIST{}));
static_assert(AllStdcall(PSERVICE_CALLBACK_ROUTINE{}, PKEYBOARD_CLASS_SERVICE{}, PMOUSE_CLASS_SERVICE{},
                         PI8042_SYNCH_READ_PORT{}, PI8042_SYNCH_WRITE_PORT{}, PI8042_ISR_WRITE_PORT{},
                         PI8042_QUEUE_PACKET{}, PI8042_KEYBOARD_INITIALIZATION_ROUTINE{}, PI8042_KEYBOARD_ISR{},
                         PI8042_MOUSE_ISR{}, PGENERIC_START_DEVICE{}, PGENERIC_STOP_DEVICE{}, PGENERIC_REMOVE_DEVICE{},
                         PGENERIC_QUERY_REMOVE{}, PGENERIC_SAVE_RESTORE{}));

// Variadic routines stay cdecl, the one convention they can have.
static_assert(std::is_same_v<decltype(&DbgPrint), ULONG (*)(PCSTR, ...)>);
static_assert(!IsStdcall(&DbgPrint));

}  // namespace
