// How a program process's system calls travel to its computer's kernel process.
//
// Each thread of a program has a connection of its own to the kernel process (a sequenced-packet
// local socket): it sends one request, the kernel runs the call for that thread and answers with
// one reply, so the thread is blocked in the kernel exactly as long as the call takes. Arguments
// travel as the caller's own register values: pointers stay pointers into the program's address
// space, and the kernel reads and writes what they point to directly in that address space
// (caller_memory.h), so a buffer that is not mapped fails there with STATUS_ACCESS_VIOLATION.
//
// A process also has a control connection, the first one, made when the kernel starts it: a thread
// that has no connection yet (the main thread, one a library started on its own) sends the kernel
// end of its own over it. A thread that CreateThread starts gets its connection from the kernel in
// its creator's call (ThreadCreate).
//
// A reply may carry a descriptor of the kernel process: NtMapViewOfSection's brings the section's
// memory file, which the program maps itself (its reply's value is the view's number, which
// NtUnmapViewOfSection carries in place of the view's address).
#pragma once

#include <cstdint>

// Every system call that crosses the boundary, with its argument count.
#define TD_SYSCALL_LIST(X)              \
  X(NtCreateFile, 11)                   \
  X(NtOpenFile, 6)                      \
  X(NtReadFile, 9)                      \
  X(NtWriteFile, 9)                     \
  X(NtDeviceIoControlFile, 10)          \
  X(NtCancelIoFile, 2)                  \
  X(NtCancelIoFileEx, 3)                \
  X(NtClose, 1)                         \
  X(NtAddFileShare, 3)                  \
  X(NtRemoveFileShare, 3)               \
  X(NtCheckFileShare, 3)                \
  X(NtDeleteFileShare, 3)               \
  X(NtCreateEvent, 5)                   \
  X(NtOpenEvent, 3)                     \
  X(NtSetEvent, 2)                      \
  X(NtResetEvent, 2)                    \
  X(NtWaitForSingleObject, 3)           \
  X(NtWaitForMultipleObjects, 5)        \
  X(NtCreateMutant, 4)                  \
  X(NtOpenMutant, 3)                    \
  X(NtReleaseMutant, 2)                 \
  X(NtCreateSemaphore, 5)               \
  X(NtOpenSemaphore, 3)                 \
  X(NtReleaseSemaphore, 3)              \
  X(NtQueryInformationThread, 5)        \
  X(NtOpenKey, 3)                       \
  X(NtCreateKey, 7)                     \
  X(NtQueryValueKey, 6)                 \
  X(NtSetValueKey, 6)                   \
  X(NtDeleteValueKey, 2)                \
  X(NtEnumerateKey, 6)                  \
  X(NtEnumerateValueKey, 6)             \
  X(NtFlushKey, 1)                      \
  X(NtDeleteKey, 1)                     \
  X(NtLoadDriver, 1)                    \
  X(NtUnloadDriver, 1)                  \
  X(NtGetDeviceInterfaceList, 6)        \
  X(NtQueryDeviceInterface, 2)          \
  X(NtGetDeviceInstanceList, 3)         \
  X(NtGetParentDeviceInstance, 4)       \
  X(NtCreatePlugPlayEventQueue, 1)      \
  X(NtClosePlugPlayEventQueue, 1)       \
  X(NtAddPlugPlayInterfaceFilter, 3)    \
  X(NtAddPlugPlayHandleFilter, 3)       \
  X(NtRemovePlugPlayFilter, 2)          \
  X(NtGetPlugPlayEvent, 3)              \
  X(NtAnswerPlugPlayEvent, 3)           \
  X(NtCreatePowerEventQueue, 1)         \
  X(NtClosePowerEventQueue, 1)          \
  X(NtGetPowerEvent, 3)                 \
  X(NtAnswerPowerEvent, 2)              \
  X(NtCreateUserProcess, 3)             \
  X(NtOpenProcess, 4)                   \
  X(NtTerminateProcess, 2)              \
  X(NtQueryInformationProcess, 5)       \
  X(NtWriteDebugOutput, 2)              \
  X(NtUserRegisterMessage, 2)           \
  X(NtUserRegisterClass, 2)             \
  X(NtUserUnregisterClass, 2)           \
  X(NtUserCreateWindow, 2)              \
  X(NtUserBeginDestroyWindow, 2)        \
  X(NtUserRemoveWindow, 1)              \
  X(NtUserQueryWindow, 2)               \
  X(NtUserMapWindowRecords, 1)          \
  X(NtUserGetWindowLong, 3)             \
  X(NtUserSetWindowLong, 4)             \
  X(NtUserGetWindowText, 4)             \
  X(NtUserSetWindowText, 2)             \
  X(NtUserListWindows, 5)               \
  X(NtUserFindWindow, 6)                \
  X(NtUserPostMessage, 5)               \
  X(NtUserSendMessage, 2)               \
  X(NtUserWaitSentAnswer, 2)            \
  X(NtUserRetrieveMessage, 2)           \
  X(NtUserTakeSentData, 3)              \
  X(NtUserAnswerSent, 3)                \
  X(NtUserWatchQueue, 3)                \
  X(NtUserSetTimer, 5)                  \
  X(NtUserKillTimer, 2)                 \
  X(NtUserIsTimerProcedure, 3)         \
  X(NtUserChangeMessageFilter, 3)       \
  X(NtUserGetWindowPlace, 2)            \
  X(NtUserSetWindowPlace, 2)            \
  X(NtUserActivation, 4)                \
  X(NtUserSetParent, 3)                 \
  X(NtUserGetSystemMetric, 2)           \
  X(NtUserProp, 5)                      \
  X(NtUserListProps, 4)                 \
  X(NtUserRedrawWindow, 5)              \
  X(NtUserTakePaint, 6)                 \
  X(NtUserGetVisibleRegion, 5)          \
  X(NtUserGetWindowSurface, 4)          \
  X(NtUserLayeredWindow, 4)             \
  X(NtUserSendInput, 3)                 \
  X(NtUserKeyState, 3)                  \
  X(NtUserKeyboardState, 2)             \
  X(NtUserCursor, 3)                    \
  X(NtUserCapture, 3)                   \
  X(NtUserWindowFromPoint, 2)           \
  X(NtUserTrackMouse, 2)                \
  X(NtUserInputSetting, 4)              \
  X(NtUserForeground, 4)                \
  X(NtUserAttachThreadInput, 3)         \
  X(NtUserHook, 3)                      \
  X(NtUserHotKey, 5)                    \
  X(NtUserTouchScreen, 3)               \
  X(NtUserClipboard, 5)                 \
  X(NtUserDesktopParameters, 2)         \
  X(NtUserNotifyIcon, 2)                \
  X(NtUserOpenMessageBox, 3)            \
  X(NtUserOpenMenu, 4)                  \
  X(NtUserDisplayState, 1)              \
  X(NtUserChangeDisplay, 1)             \
  X(NtSetInformationProcess, 4)         \
  X(NtSetInformationThread, 4)          \
  X(NtOpenProcessToken, 3)              \
  X(NtQueryInformationToken, 5)         \
  X(NtDuplicateToken, 6)                \
  X(NtOpenSessionUserToken, 2)          \
  X(NtOpenSystemToken, 1)               \
  X(NtCreateSection, 7)                 \
  X(NtOpenSection, 3)                   \
  X(NtMapViewOfSection, 10)             \
  X(NtUnmapViewOfSection, 2)            \
  X(NtScOpenManager, 4)                 \
  X(NtScCreateService, 10)              \
  X(NtScOpenService, 4)                 \
  X(NtScCloseHandle, 1)                 \
  X(NtScStartService, 3)                \
  X(NtScControlService, 3)              \
  X(NtScQueryServiceStatus, 2)          \
  X(NtScSetServiceDescription, 2)       \
  X(NtScDeleteService, 1)               \
  X(NtScConnectDispatcher, 3)           \
  X(NtScSetServiceStatus, 1)            \
  X(NtScNextControl, 3)                 \
  X(NtScControlOwnService, 4)          \
  X(NtSetDeviceInstanceState, 2)       \
  X(NtUserRegisterRawInput, 2)          \
  X(NtUserRawInputData, 2)

namespace platform::syscall_wire {

enum class Number : uint32_t {
#define TD_SYSCALL_NUMBER(name, count) name,
  TD_SYSCALL_LIST(TD_SYSCALL_NUMBER)
#undef TD_SYSCALL_NUMBER
  Count,
  // On the control connection, with the kernel end of a new thread's connection attached: args[0]
  // the thread's id, args[1] non-zero when the caller wants a handle of the thread's object (a
  // thread NtCreateThreadEx makes), args[2] the call slot the thread has claimed (0: none). The
  // reply's value is that handle; its reserved word has kCallsThroughSlot when the kernel took
  // the slot.
  ThreadConnect = 0x1000,
  // On a thread's connection: the thread has ended with args[0] as its exit status. No reply; the
  // connection closes.
  ThreadExit = 0x1001,
  // On the main thread's connection: the program's image has loaded (args[0] STATUS_SUCCESS) or
  // could not be (its status); the program's creator waits for this.
  ProcessLoaded = 0x1002,
  // On the control connection, with a sealed memory file attached: the program has mapped its
  // args[1] bytes at args[0] and makes its large buffers there, which the kernel maps too so that
  // reads and writes reach them in place. The reply's status says whether the kernel took it.
  ShareMemory = 0x1003,
  // On a thread's connection, from a thread that starts another: args[0] the new thread's id,
  // args[1] non-zero when the caller wants a handle of its object, args[2] the call slot claimed
  // for it (0: none). The kernel makes the new thread's connection; the reply brings the
  // program's end of it, its value is the handle, and its reserved word says whether the kernel
  // took the slot as ThreadConnect's does.
  ThreadCreate = 0x1004,
  // On the control connection, with a memory file of kCallSlotsBytes attached, sealed against
  // shrinking: the program's call slots. A thread whose slot the kernel took makes its calls
  // there (the request, then the reply in the slot), its connection carrying only the
  // descriptors replies bring and its end. The reply's status says whether the kernel took them.
  CallSlots = 0x1005,
};

constexpr unsigned kMaxArguments = 12;

struct Request {
  Number number;
  uint32_t reserved;
  uint64_t args[kMaxArguments];
};

struct Reply {
  int32_t status;  // the call's NTSTATUS
  uint32_t reserved;
  uint64_t value;  // what a call returns besides its status (a new thread's handle, a view's number)
};

static_assert(sizeof(Request) == 104 && sizeof(Reply) == 16);

// Bits of Reply::reserved.
constexpr uint32_t kCallsThroughSlot = 1;  // ThreadConnect, ThreadCreate: the kernel took the slot
// A reply in a call slot whose descriptor comes on the thread's connection, in a message of its
// own that holds the same reply.
constexpr uint32_t kDescriptorOnConnection = 2;

// The call slots: kCallSlotCount of platform::CallSlot's 256 bytes. Slot 0 is no thread's: its
// first kCallSlotCount bits say which slots the program's threads hold (claimed by the program,
// given back by the kernel once the thread's calls have ended).
constexpr uint32_t kCallSlotCount = 256;
constexpr uint64_t kCallSlotsBytes = uint64_t{kCallSlotCount} * 256;
static_assert(sizeof(Request) <= 128 && sizeof(Reply) <= 64, "a call fits its slot");

// The file descriptor a program process finds its control connection on, and the environment
// variable that says where its start parameters are.
constexpr int kControlDescriptor = 3;

}  // namespace platform::syscall_wire
