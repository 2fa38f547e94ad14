#include "report_translation.h"

#include <ntddkbd.h>

#include "scan_code_table.h"

namespace {

constexpr UCHAR kKeyboardReportId = 1;
constexpr UCHAR kMouseReportId = 2;
constexpr UCHAR kSystemReportId = 3;
constexpr UCHAR kConsumerReportId = 4;
constexpr USHORT kPauseUsage = 0x48;
constexpr USHORT kPrintScreenUsage = 0x46;
constexpr LONG kMotionLimit = 127;
constexpr LONG kWheelDelta = 120;
constexpr ULONG kFrameHeader = 4;
constexpr ULONG kContactBytes = 5;

TDIT_DELIVERY_RESULT Report(ULONG length, BOOLEAN taken = TRUE) { return {length, taken}; }

LONG Clamp(LONG value) { return value > kMotionLimit ? kMotionLimit : value < -kMotionLimit ? -kMotionLimit : value; }

VOID PutUlong(PUCHAR at, ULONG value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<UCHAR>(value >> (8 * i));
}

// ---- Release rounds ----

ULONG TouchRelease(TDIT_HID_INPUT_STATE* state, PUCHAR report) {
  for (ULONG c = 0; c < TDIT_TOUCH_TABLE; ++c) {
    if (state->TouchTable[c].InputReportId == 0) continue;
    UCHAR count = 0;
    for (UCHAR id = 0; id < TDIT_CONTACT_IDS; ++id) {
      if (state->ContactStates[c][id] == 0) continue;
      report[1 + kContactBytes * count++] = static_cast<UCHAR>(id << 4);
      state->ContactStates[c][id] = 0;
    }
    if (count == 0) continue;
    report[0] = state->TouchTable[c].InputReportId;
    report[TDIT_TOUCH_REPORT - 1] = count;
    return TDIT_TOUCH_REPORT;
  }
  return 0;
}

// The next release report of the round, 0 when nothing is held any more.
ULONG ReleaseReport(TDIT_HID_INPUT_STATE* state, ULONG enable, PUCHAR report) {
  if (state->Modifiers != 0 || state->KeyboardChanged) {
    state->Modifiers = 0;
    state->KeyboardChanged = FALSE;
    if (enable & TDIT_HID_KEYBOARD) {
      report[0] = kKeyboardReportId;
      return TDIT_KEYBOARD_REPORT;
    }
  }
  if (state->SystemChanged) {
    state->SystemBits = 0;
    state->SystemChanged = FALSE;
    report[0] = kSystemReportId;
    return TDIT_SYSTEM_REPORT;
  }
  if (state->ConsumerBits != 0 || state->ConsumerChanged) {
    state->ConsumerBits = 0;
    state->ConsumerChanged = FALSE;
    report[0] = kConsumerReportId;
    return TDIT_CONSUMER_REPORT;
  }
  if (state->MouseChanged) {
    state->Buttons = 0;
    state->MouseChanged = FALSE;
    report[0] = kMouseReportId;
    return TDIT_MOUSE_REPORT;
  }
  return TouchRelease(state, report);
}

// ---- Keyboard ----

ULONG KeyboardPageReport(TDIT_HID_INPUT_STATE* state, USHORT usage, BOOLEAN released, PUCHAR report) {
  if (usage >= 0xE0 && usage <= 0xE7) {
    UCHAR bit = static_cast<UCHAR>(1u << (usage - 0xE0));
    state->Modifiers = released ? static_cast<UCHAR>(state->Modifiers & ~bit) : static_cast<UCHAR>(state->Modifiers | bit);
  } else if (!released) {
    report[3] = static_cast<UCHAR>(usage);
    report[4] = static_cast<UCHAR>(usage >> 8);
  }
  report[0] = kKeyboardReportId;
  report[1] = state->Modifiers;
  state->KeyboardChanged = TRUE;
  return TDIT_KEYBOARD_REPORT;
}

ULONG SystemReport(TDIT_HID_INPUT_STATE* state, USHORT usage, BOOLEAN released, PUCHAR report) {
  if (usage != 0x82 && usage != 0x83) return 0;
  UCHAR bit = usage == 0x82 ? 1 : 2;
  state->SystemBits = released ? static_cast<UCHAR>(state->SystemBits & ~bit) : static_cast<UCHAR>(state->SystemBits | bit);
  state->SystemChanged = TRUE;
  report[0] = kSystemReportId;
  report[1] = state->SystemBits;
  return TDIT_SYSTEM_REPORT;
}

ULONG ConsumerReport(TDIT_HID_INPUT_STATE* state, USHORT usage, BOOLEAN released, PUCHAR report) {
  for (ULONG i = 0; i < TDIT_CONSUMER_USAGES; ++i) {
    if (kTditConsumerUsages[i] != usage) continue;
    ULONG bit = 1u << i;
    state->ConsumerBits = released ? state->ConsumerBits & ~bit : state->ConsumerBits | bit;
    state->ConsumerChanged = TRUE;
    report[0] = kConsumerReportId;
    PutUlong(report + 1, state->ConsumerBits);
    return TDIT_CONSUMER_REPORT;
  }
  return 0;
}

// The usage of one record after the prefixes before it; page 0 when the record only is a prefix.
TDIT_KEY_USAGE KeyUsage(TDIT_HID_INPUT_STATE* state, const KEYBOARD_INPUT_DATA& key, BOOLEAN* released) {
  USHORT code = key.MakeCode;
  if (key.Flags & KEY_E1) {
    if (code == 0x1D || code == 0x9D) state->E1Prefix = static_cast<UCHAR>(code);
    return {0, 0};
  }
  UCHAR e0 = state->E0Prefix, e1 = state->E1Prefix;
  state->E0Prefix = 0;
  state->E1Prefix = 0;
  if (key.Flags & KEY_E0) {
    if (code == 0x2A) {
      state->E0Prefix = 0x2A;
      return {0, 0};
    }
    if (code == 0x37 && e0 == 0x2A) return {TDIT_PAGE_KEYBOARD, kPrintScreenUsage};
    return TditScanCodeUsage(code, TRUE);
  }
  if (e1 == 0x1D && code == 0x45) return {TDIT_PAGE_KEYBOARD, kPauseUsage};
  if (e1 == 0x9D && code == 0xC5) {
    *released = TRUE;
    return {TDIT_PAGE_KEYBOARD, kPauseUsage};
  }
  return TditScanCodeUsage(code, FALSE);
}

ULONG KeyboardTranslation(TDIT_HID_INPUT_STATE* state, ULONG enable, const KEYBOARD_INPUT_DATA& key, PUCHAR report) {
  BOOLEAN released = (key.Flags & KEY_BREAK) != 0;
  TDIT_KEY_USAGE usage = KeyUsage(state, key, &released);
  if (usage.Usage == 0) return 0;
  switch (usage.Page) {
    case TDIT_PAGE_KEYBOARD:
      return (enable & TDIT_HID_KEYBOARD) ? KeyboardPageReport(state, usage.Usage, released, report) : 0;
    case TDIT_PAGE_GENERIC_DESKTOP:
      return (enable & TDIT_HID_SYSTEM) ? SystemReport(state, usage.Usage, released, report) : 0;
    case TDIT_PAGE_CONSUMER:
      return (enable & TDIT_HID_CONSUMER) ? ConsumerReport(state, usage.Usage, released, report) : 0;
    default: return 0;
  }
}

// ---- Mouse ----

UCHAR ButtonsAfter(UCHAR buttons, USHORT flags) {
  static constexpr USHORT kDown[3] = {MOUSE_LEFT_BUTTON_DOWN, MOUSE_RIGHT_BUTTON_DOWN, MOUSE_MIDDLE_BUTTON_DOWN};
  static constexpr USHORT kUp[3] = {MOUSE_LEFT_BUTTON_UP, MOUSE_RIGHT_BUTTON_UP, MOUSE_MIDDLE_BUTTON_UP};
  for (int i = 0; i < 3; ++i) {
    if (flags & kDown[i]) buttons = static_cast<UCHAR>(buttons | (1u << i));
    if (flags & kUp[i]) buttons = static_cast<UCHAR>(buttons & ~(1u << i));
  }
  return buttons;
}

// One report of the record's motion; what does not fit stays pending, and the record is taken
// only with its last report, so that the next read carries on with it.
TDIT_DELIVERY_RESULT MouseTranslation(TDIT_HID_INPUT_STATE* state, const MOUSE_INPUT_DATA& record, PUCHAR report) {
  LONG wheel = 0;
  if (state->MotionPending && RtlCompareMemory(state->PendingRecord, &record, sizeof record) != sizeof record) {
    state->MotionPending = FALSE;
  }
  if (!state->MotionPending) {
    state->Buttons = ButtonsAfter(state->Buttons, record.ButtonFlags);
    if (record.ButtonFlags & MOUSE_WHEEL) wheel = Clamp(static_cast<SHORT>(record.ButtonData) / kWheelDelta);
    state->PendingX = record.LastX;
    state->PendingY = record.LastY;
    RtlCopyMemory(state->PendingRecord, &record, sizeof record);
  }
  LONG x = Clamp(state->PendingX), y = Clamp(state->PendingY);
  state->PendingX -= x;
  state->PendingY -= y;
  state->MotionPending = state->PendingX != 0 || state->PendingY != 0;
  state->MouseChanged = TRUE;
  report[0] = kMouseReportId;
  report[1] = state->Buttons;
  report[2] = static_cast<UCHAR>(x);
  report[3] = static_cast<UCHAR>(y);
  report[4] = static_cast<UCHAR>(wheel);
  return Report(TDIT_MOUSE_REPORT, !state->MotionPending);
}

// ---- Touch ----

ULONG TouchTranslation(TDIT_HID_INPUT_STATE* state, const UCHAR* frame, PUCHAR report) {
  ULONG c = 0;
  while (c < TDIT_TOUCH_TABLE &&
         (state->TouchTable[c].InputReportId == 0 || state->TouchTable[c].DeviceNumber != frame[0])) {
    ++c;
  }
  if (c == TDIT_TOUCH_TABLE) return 0;
  ULONG count = frame[1] < TDIT_HID_FINGERS ? frame[1] : TDIT_HID_FINGERS;
  UCHAR copied = 0;
  for (ULONG i = 0; i < count; ++i) {
    const UCHAR* contact = frame + kFrameHeader + kContactBytes * i;
    UCHAR id = static_cast<UCHAR>(contact[0] >> 4);
    if (id >= TDIT_CONTACT_IDS) continue;
    RtlCopyMemory(report + 1 + kContactBytes * copied++, contact, kContactBytes);
    state->ContactStates[c][id] = static_cast<UCHAR>(contact[0] & 0x0F);
  }
  report[0] = state->TouchTable[c].InputReportId;
  report[TDIT_TOUCH_REPORT - 1] = copied;
  return TDIT_TOUCH_REPORT;
}

TDIT_DELIVERY_RESULT EntryReport(TDIT_HID_INPUT_STATE* state, ULONG enable, const TDIT_ENTRY* entry, PUCHAR report) {
  if (entry == nullptr) return Report(0);
  switch (entry->Type & 0x7F) {
    case TDIT_MSG_KEYBOARD:
      if (entry->Length != sizeof(KEYBOARD_INPUT_DATA)) return Report(0);
      if ((enable & (TDIT_HID_KEYBOARD | TDIT_HID_SYSTEM | TDIT_HID_CONSUMER)) == 0) return Report(0);
      {
        KEYBOARD_INPUT_DATA key;
        RtlCopyMemory(&key, entry->Payload, sizeof key);
        return Report(KeyboardTranslation(state, enable, key, report));
      }
    case TDIT_MSG_MOUSE:
      if (entry->Length != sizeof(MOUSE_INPUT_DATA) || (enable & TDIT_HID_MOUSE) == 0) return Report(0);
      {
        MOUSE_INPUT_DATA record;
        RtlCopyMemory(&record, entry->Payload, sizeof record);
        return MouseTranslation(state, record, report);
      }
    case TDIT_MSG_TOUCH:
      if (entry->Length < kFrameHeader || entry->Length < kFrameHeader + kContactBytes * entry->Payload[1]) return Report(0);
      if ((enable & TDIT_HID_TOUCH) == 0) return Report(0);
      return Report(TouchTranslation(state, entry->Payload, report));
    default: return Report(0);
  }
}

}  // namespace

TDIT_DELIVERY_RESULT TditComposeDelivery(TDIT_HID_INPUT_STATE* state, LONG* releaseCounter, ULONG enableFunctions,
                                         const TDIT_ENTRY* entry, PUCHAR report) {
  BOOLEAN entryWaits = entry != nullptr;
  while (*releaseCounter > 0) {
    ULONG length = ReleaseReport(state, enableFunctions, report);
    if (length != 0) return Report(length, !entryWaits);
    // Nothing held any more: the round ends; a further round starts again from the keyboard.
    if (--*releaseCounter > 0) {
      state->KeyboardChanged = TRUE;
      return Report(0, !entryWaits);
    }
  }
  return EntryReport(state, enableFunctions, entry, report);
}

VOID TditForgetKeyPrefixes(TDIT_HID_INPUT_STATE* state) {
  state->E0Prefix = 0;
  state->E1Prefix = 0;
}
