#include "input_controls.h"

#include <ntddk.h>

#include "capture_filter.h"
#include "link_path.h"
#include "service_state.h"
#include "user_events.h"

namespace {

constexpr ULONG kContactSize = 5;
constexpr ULONG kMaxContacts = 10;

ULONG ReadU32(const UCHAR* p) {
  ULONG value;
  RtlCopyMemory(&value, p, sizeof value);
  return value;
}

VOID WriteU32(PUCHAR p, ULONG value) { RtlCopyMemory(p, &value, sizeof value); }

BOOLEAN IsSet(const TDIT_CONTROL_REQUEST* r) { return r->Buffer[0] != 0; }

// A get: `value` at offset 4 of an 8-byte answer.
NTSTATUS AnswerU32(const TDIT_CONTROL_REQUEST* r, ULONG value, ULONG_PTR* information) {
  if (r->OutputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  RtlZeroMemory(r->Buffer, 8);
  WriteU32(r->Buffer + 4, value);
  *information = 8;
  return STATUS_SUCCESS;
}

NTSTATUS GetVersion(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->OutputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  RtlZeroMemory(r->Buffer, 8);
  r->Buffer[0] = TDIT_VERSION_MAJOR;
  r->Buffer[1] = TDIT_VERSION_MINOR;
  *information = 8;
  return STATUS_SUCCESS;
}

NTSTATUS FilterEnable(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  if (!IsSet(r)) return AnswerU32(r, TditService.EnabledMask, information);
  TditApplyFilterMask(ReadU32(r->Buffer + 4));
  return STATUS_SUCCESS;
}

// Writes the modes under the state mutex; the engine's mode step runs after it is released.
VOID ChangeModes(const ULONG* modes, const BOOLEAN* targets, BOOLEAN referenceIsNew) {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  ULONG oldMouse = s.MouseMode;
  ULONG* fields[3] = {&s.KeyboardMode, &s.MouseMode, &s.TouchMode};
  for (int i = 0; i < 3; ++i) {
    if (targets[i]) *fields[i] = modes[i];
  }
  ULONG now[3] = {s.KeyboardMode, s.MouseMode, s.TouchMode};
  TditUnlock(&s.StateMutex);
  TditModeChange(s.Engine, now[0], now[1], now[2], referenceIsNew ? modes[0] : oldMouse);
}

NTSTATUS InputMode(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  ULONG classes = r->Buffer[1];
  TDIT_SERVICE_STATE& s = TditService;
  if (!IsSet(r)) {
    if (classes == 0) classes = TDIT_CLASS_KEYBOARD;
    ULONG mode = (classes & TDIT_CLASS_KEYBOARD) != 0 ? s.KeyboardMode
                 : (classes & TDIT_CLASS_MOUSE) != 0  ? s.MouseMode
                 : (classes & TDIT_CLASS_TOUCH) != 0  ? s.TouchMode
                                                      : TDIT_MODE_LIMIT;
    if (mode == TDIT_MODE_LIMIT) return STATUS_INVALID_PARAMETER;
    return AnswerU32(r, mode, information);
  }
  ULONG mode = ReadU32(r->Buffer + 4);
  if (mode >= TDIT_MODE_LIMIT) return STATUS_INVALID_PARAMETER;
  if (classes == 0) classes = TDIT_CLASS_KEYBOARD | TDIT_CLASS_MOUSE;
  BOOLEAN targets[3] = {(classes & TDIT_CLASS_KEYBOARD) != 0, (classes & TDIT_CLASS_MOUSE) != 0,
                        (classes & TDIT_CLASS_TOUCH) != 0};
  ULONG modes[3] = {mode, mode, mode};
  // The reference mouse mode is the one just written when keyboard or mouse changed.
  ChangeModes(modes, targets, targets[0] || targets[1]);
  return STATUS_SUCCESS;
}

NTSTATUS InputModes(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 16) return STATUS_BUFFER_TOO_SMALL;
  TDIT_SERVICE_STATE& s = TditService;
  if (!IsSet(r)) {
    if (r->OutputLength < 16) return STATUS_BUFFER_TOO_SMALL;
    TditLock(&s.StateMutex);
    ULONG modes[4] = {0, s.KeyboardMode, s.MouseMode, s.TouchMode};
    TditUnlock(&s.StateMutex);
    RtlCopyMemory(r->Buffer, modes, sizeof modes);
    *information = 16;
    return STATUS_SUCCESS;
  }
  ULONG modes[3] = {ReadU32(r->Buffer + 4), ReadU32(r->Buffer + 8), ReadU32(r->Buffer + 12)};
  for (ULONG mode : modes) {
    if (mode >= TDIT_MODE_LIMIT) return STATUS_INVALID_PARAMETER;
  }
  BOOLEAN targets[3] = {TRUE, TRUE, TRUE};
  ChangeModes(modes, targets, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS LinkPath(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  constexpr ULONG kRequestSize = 4 + TDIT_LINK_PATH_SIZE;
  if (r->InputLength < kRequestSize) return STATUS_BUFFER_TOO_SMALL;
  TDIT_SERVICE_STATE& s = TditService;
  if (!IsSet(r)) {
    if (r->OutputLength < kRequestSize) return STATUS_BUFFER_TOO_SMALL;
    TditLock(&s.StateMutex);
    RtlZeroMemory(r->Buffer, 4);
    RtlCopyMemory(r->Buffer + 4, s.LinkPath, TDIT_LINK_PATH_SIZE);
    TditUnlock(&s.StateMutex);
    *information = kRequestSize;
    return STATUS_SUCCESS;
  }
  auto path = reinterpret_cast<const CHAR*>(r->Buffer + 4);
  if (path[0] != '\0') {
    // Only the link's own input channel is opened by the kernel on a caller's word.
    NTSTATUS status = TditCheckLinkPath(path, TDIT_LINK_PATH_SIZE);
    if (!NT_SUCCESS(status)) return status;
  }
  TditLock(&s.StateMutex);
  RtlZeroMemory(s.LinkPath, sizeof s.LinkPath);
  for (ULONG i = 0; i < TDIT_LINK_PATH_SIZE && path[i] != '\0'; ++i) s.LinkPath[i] = path[i];
  TditUnlock(&s.StateMutex);
  TditStartOrStopLink();
  return STATUS_SUCCESS;
}

NTSTATUS KeyboardIndicators(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  if (!IsSet(r)) return AnswerU32(r, TditService.LedFlags, information);
  USHORT leds;
  RtlCopyMemory(&leds, r->Buffer + 4, sizeof leds);
  TditSetLedFlags(leds);
  return STATUS_SUCCESS;
}

NTSTATUS PeerSide(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  if (!IsSet(r)) return AnswerU32(r, TditPeerState(TditService.Engine).PeerSide, information);
  ULONG side = ReadU32(r->Buffer + 4);
  if (TditSetPeerSide(TditService.Engine, side)) TditSendControlValue(TDIT_MSG_PEER_SIDE, &side, sizeof side);
  return STATUS_SUCCESS;
}

NTSTATUS EdgeState(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  TDIT_SERVICE_STATE& s = TditService;
  if (!IsSet(r)) return AnswerU32(r, s.EdgeState, information);
  ULONG edge = ReadU32(r->Buffer + 4);
  TditLock(&s.StateMutex);
  BOOLEAN changed = s.EdgeState != edge;
  s.EdgeState = edge;
  TditUnlock(&s.StateMutex);
  if (changed) TditSendControlValue(TDIT_MSG_EDGE_STATE, &edge, sizeof edge);
  if (edge != 0) TditClearPeerEdgeState(s.Engine);
  return STATUS_SUCCESS;
}

NTSTATUS SetTouchMask(const TDIT_CONTROL_REQUEST* r) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  ULONG64 mask;
  RtlCopyMemory(&mask, r->Buffer, sizeof mask);
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  BOOLEAN changed = s.TouchMask != mask;
  s.TouchMask = mask;
  TditUnlock(&s.StateMutex);
  if (changed) TditSendControlValue(TDIT_MSG_TOUCH_MASK, &mask, sizeof mask);
  return STATUS_SUCCESS;
}

NTSTATUS GetPeerTouchMask(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->OutputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  ULONG64 mask = TditPeerState(TditService.Engine).PeerTouchMask;
  RtlCopyMemory(r->Buffer, &mask, sizeof mask);
  *information = 8;
  return STATUS_SUCCESS;
}

NTSTATUS CursorPosition(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  if (r->InputLength < 12) return STATUS_BUFFER_TOO_SMALL;
  TDIT_SERVICE_STATE& s = TditService;
  if (IsSet(r)) {
    TditLock(&s.StateMutex);
    s.CursorValid = r->Buffer[1];
    RtlCopyMemory(&s.CursorX, r->Buffer + 4, 4);
    RtlCopyMemory(&s.CursorY, r->Buffer + 8, 4);
    TditUnlock(&s.StateMutex);
    return STATUS_SUCCESS;
  }
  if (r->OutputLength < 12) return STATUS_BUFFER_TOO_SMALL;
  TditLock(&s.StateMutex);
  RtlZeroMemory(r->Buffer, 4);
  r->Buffer[1] = s.CursorValid;
  RtlCopyMemory(r->Buffer + 4, &s.CursorX, 4);
  RtlCopyMemory(r->Buffer + 8, &s.CursorY, 4);
  TditUnlock(&s.StateMutex);
  *information = 12;
  return STATUS_SUCCESS;
}

// Keys and touch typed on this computer as if they came from the peer reach elevated windows and
// the secure desktop: only the kernel and administrators may send them.
BOOLEAN MayInjectLocally(const TDIT_CONTROL_REQUEST* r) {
  LUID loadDriver = {SE_LOAD_DRIVER_PRIVILEGE, 0};
  return r->RequestorMode == KernelMode || SeSinglePrivilegeCheck(loadDriver, r->RequestorMode);
}

NTSTATUS SendKeys(const TDIT_CONTROL_REQUEST* r) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  ULONG count = r->Buffer[0];
  if (r->InputLength < 8 + kKeyRecordSize * count) return STATUS_BUFFER_TOO_SMALL;
  if (count == 0) return STATUS_INVALID_PARAMETER;
  if (!MayInjectLocally(r)) return STATUS_ACCESS_DENIED;
  return TditQueueLocalKeys(TditService.Engine, reinterpret_cast<const TDIT_KEY_RECORD*>(r->Buffer + 8), count);
}

NTSTATUS SendTouch(const TDIT_CONTROL_REQUEST* r) {
  if (r->InputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  ULONG count = r->Buffer[0];
  if (r->InputLength < 8 + kContactSize * count) return STATUS_BUFFER_TOO_SMALL;
  if (count == 0) return STATUS_INVALID_PARAMETER;
  if (!MayInjectLocally(r)) return STATUS_ACCESS_DENIED;
  if (count > kMaxContacts) count = kMaxContacts;
  UCHAR frame[4 + kContactSize * kMaxContacts];
  frame[0] = r->Buffer[1];  // device
  frame[1] = static_cast<UCHAR>(count);
  frame[2] = r->Buffer[2];  // scan time
  frame[3] = r->Buffer[3];
  RtlCopyMemory(frame + 4, r->Buffer + 8, kContactSize * count);
  return TditQueueLocalTouch(TditService.Engine, frame, 4 + kContactSize * count);
}

NTSTATUS ResetInjectChannel(const TDIT_CONTROL_REQUEST* r) {
  if (r->InputLength < 1) return STATUS_BUFFER_TOO_SMALL;
  TditResetChannel(TditEngineChannel(TditService.Engine, TDIT_INJECT_CHANNEL));
  return STATUS_SUCCESS;
}

NTSTATUS RegisterEvent(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  NTSTATUS status = TditRegisterEvent(r->File, r->RequestorMode, r->Buffer, r->InputLength);
  if (NT_SUCCESS(status) && r->OutputLength >= 16) *information = 16;
  return status;
}

}  // namespace

VOID TditApplyFilterMask(ULONG mask) {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  s.EnabledMask = mask & s.FilterTypes;
  BOOLEAN enabled = s.EnabledMask != 0;
  if (!enabled) {
    s.KeyboardMode = s.MouseMode = s.TouchMode = TDIT_MODE_LOCAL;
    RtlZeroMemory(s.LinkPath, sizeof s.LinkPath);
  }
  TditUnlock(&s.StateMutex);
  if (enabled) {
    TditStartAttachThread();
    TditStartOrStopLink();
    return;
  }
  TditStartOrStopLink();
  TditStopCapture();
}

NTSTATUS TditInputControl(const TDIT_CONTROL_REQUEST* r, ULONG_PTR* information) {
  *information = 0;
  switch (r->Code) {
    case IOCTL_TDIT_GET_VERSION: return GetVersion(r, information);
    case IOCTL_TDIT_FILTER_ENABLE: return FilterEnable(r, information);
    case IOCTL_TDIT_INPUT_MODE: return InputMode(r, information);
    case IOCTL_TDIT_LINK_PATH: return LinkPath(r, information);
    case IOCTL_TDIT_KEYBOARD_INDICATORS: return KeyboardIndicators(r, information);
    case IOCTL_TDIT_REGISTER_EVENT: return RegisterEvent(r, information);
    case IOCTL_TDIT_PEER_SIDE: return PeerSide(r, information);
    case IOCTL_TDIT_EDGE_STATE: return EdgeState(r, information);
    case IOCTL_TDIT_HOTKEY: return TditRegisterHotKey(r->File, r->RequestorMode, r->Buffer, r->InputLength);
    case IOCTL_TDIT_SEND_KEYS: return SendKeys(r);
    case IOCTL_TDIT_SEND_TOUCH: return SendTouch(r);
    case IOCTL_TDIT_INPUT_MODES: return InputModes(r, information);
    case IOCTL_TDIT_SET_TOUCH_MASK: return SetTouchMask(r);
    case IOCTL_TDIT_GET_PEER_TOUCH_MASK: return GetPeerTouchMask(r, information);
    case IOCTL_TDIT_CURSOR_POSITION: return CursorPosition(r, information);
    case IOCTL_TDIT_RESET: return ResetInjectChannel(r);
    default: return STATUS_NOT_SUPPORTED;
  }
}
