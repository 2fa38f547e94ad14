// The i8042 port driver's hooks: a filter between the port driver and the class driver sees the
// hook request going up to it when the port device starts, keeps the routines it finds in the
// record and puts its own in their place. The port then calls the hooks from its interrupt
// routine for every byte the controller delivers.
#pragma once

#include "kbdmou.h"

#ifndef FILE_DEVICE_8042_PORT
#define FILE_DEVICE_8042_PORT 0x00000027
#endif

#define IOCTL_INTERNAL_I8042_HOOK_KEYBOARD CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0FF0, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_I8042_KEYBOARD_WRITE_BUFFER CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0FF1, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_I8042_KEYBOARD_START_INFORMATION \
  CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0FF3, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_I8042_HOOK_MOUSE CTL_CODE(FILE_DEVICE_MOUSE, 0x0FF0, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_I8042_MOUSE_WRITE_BUFFER CTL_CODE(FILE_DEVICE_MOUSE, 0x0FF1, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_I8042_MOUSE_START_INFORMATION CTL_CODE(FILE_DEVICE_MOUSE, 0x0FF3, METHOD_NEITHER, FILE_ANY_ACCESS)

typedef enum _KEYBOARD_SCAN_STATE { Normal, GotE0, GotE1 } KEYBOARD_SCAN_STATE, *PKEYBOARD_SCAN_STATE;

// The bytes the port is writing to the device.
typedef struct _OUTPUT_PACKET {
  PUCHAR Bytes;
  ULONG CurrentByte;
  ULONG ByteCount;
  ULONG State;
} OUTPUT_PACKET, *POUTPUT_PACKET;

typedef NTSTATUS (NTAPI* PI8042_SYNCH_READ_PORT)(PVOID Context, PUCHAR Value, BOOLEAN WaitForACK);
typedef NTSTATUS (NTAPI* PI8042_SYNCH_WRITE_PORT)(PVOID Context, UCHAR Value, BOOLEAN WaitForACK);
typedef VOID (NTAPI* PI8042_ISR_WRITE_PORT)(PVOID Context, UCHAR Value);
typedef VOID (NTAPI* PI8042_QUEUE_PACKET)(PVOID Context);

typedef NTSTATUS (NTAPI* PI8042_KEYBOARD_INITIALIZATION_ROUTINE)(PVOID InitializationContext, PVOID SynchFuncContext,
                                                           PI8042_SYNCH_READ_PORT ReadPort,
                                                           PI8042_SYNCH_WRITE_PORT WritePort,
                                                           PBOOLEAN TurnTranslationOn);
// Returns FALSE to drop the byte; *ContinueProcessing FALSE when the hook has dealt with it.
typedef BOOLEAN (NTAPI* PI8042_KEYBOARD_ISR)(PVOID IsrContext, PKEYBOARD_INPUT_DATA CurrentInput,
                                       POUTPUT_PACKET CurrentOutput, UCHAR StatusByte, PUCHAR Byte,
                                       PBOOLEAN ContinueProcessing, PKEYBOARD_SCAN_STATE ScanState);

typedef enum _MOUSE_STATE { MouseIdle, XMovement, YMovement, ZMovement, MouseExpectingACK } MOUSE_STATE, *PMOUSE_STATE;
typedef enum _MOUSE_RESET_SUBSTATE { MouseResetIdle } MOUSE_RESET_SUBSTATE, *PMOUSE_RESET_SUBSTATE;
typedef BOOLEAN (NTAPI* PI8042_MOUSE_ISR)(PVOID IsrContext, PMOUSE_INPUT_DATA CurrentInput, POUTPUT_PACKET CurrentOutput,
                                    UCHAR StatusByte, PUCHAR Byte, PBOOLEAN ContinueProcessing,
                                    PMOUSE_STATE MouseState, PMOUSE_RESET_SUBSTATE ResetSubState);

typedef struct _INTERNAL_I8042_HOOK_KEYBOARD {
  PVOID Context;
  PI8042_KEYBOARD_INITIALIZATION_ROUTINE InitializationRoutine;
  PI8042_KEYBOARD_ISR IsrRoutine;
  PI8042_ISR_WRITE_PORT IsrWritePort;         // set by the port: writes a byte to the device
  PI8042_QUEUE_PACKET QueueKeyboardPacket;    // set by the port: hands the current record on
  PVOID CallContext;                          // the port's context of the two routines above
} INTERNAL_I8042_HOOK_KEYBOARD, *PINTERNAL_I8042_HOOK_KEYBOARD;
#ifdef _WIN64
static_assert(sizeof(INTERNAL_I8042_HOOK_KEYBOARD) == 48);
#endif

typedef struct _INTERNAL_I8042_HOOK_MOUSE {
  PVOID Context;
  PI8042_MOUSE_ISR IsrRoutine;
  PI8042_ISR_WRITE_PORT IsrWritePort;
  PI8042_QUEUE_PACKET QueueMousePacket;
  PVOID CallContext;
} INTERNAL_I8042_HOOK_MOUSE, *PINTERNAL_I8042_HOOK_MOUSE;
#ifdef _WIN64
static_assert(sizeof(INTERNAL_I8042_HOOK_MOUSE) == 40);
#endif
