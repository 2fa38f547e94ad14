#include "touch_translation.h"

namespace {

constexpr UCHAR kInRangeBit = 1, kTipSwitchBit = 2, kConfidenceBit = 4;
constexpr UCHAR kAllStates = kInRangeBit | kTipSwitchBit | kConfidenceBit;

BOOLEAN IsDevice(const TOUCH_SCREEN* screen, USHORT vendor, USHORT product, USHORT version) {
  return screen->VendorId == vendor && screen->ProductId == product && screen->VersionNumber == version;
}

ULONG64 ReadState(const TOUCH_SCREEN* screen, const TOUCH_FIELD& field) {
  return field.Located ? TouchReadField(screen, &field) : 0;
}

// The state nibble: confidence and tip are only believed while in range, when In Range is there.
UCHAR ContactState(const TOUCH_SCREEN* screen, const TOUCH_FINGER& finger) {
  ULONG64 inRange = ReadState(screen, finger.InRange), tip = ReadState(screen, finger.TipSwitch),
          confidence = ReadState(screen, finger.Confidence);
  if (finger.InRange.Located && inRange == 0) tip = confidence = 0;
  UCHAR state;
  if (confidence != 0) {
    state = kAllStates;
  } else if (tip != 0) {
    state = finger.Confidence.Located ? kInRangeBit | kTipSwitchBit : kAllStates;
  } else if (inRange != 0) {
    state = finger.TipSwitch.Located || finger.Confidence.Located ? kInRangeBit : kAllStates;
  } else {
    state = 0;
  }
  if (state == kInRangeBit && IsDevice(screen, 0x0430, 0x0530, 0x2101)) state = 0;
  return state;
}

// The contacts this report starts or continues.
VOID StartFrame(PTOUCH_SCREEN screen) {
  ULONG count = screen->FingerCount;
  if (screen->ContactCount.Located) {
    ULONG64 reported = TouchReadField(screen, &screen->ContactCount);
    ULONG64 most = static_cast<ULONG64>(screen->ContactCount.LogicalMax);
    count = static_cast<ULONG>(reported < most ? reported : most);
    if (count == 0 && screen->Expected == 0 && IsDevice(screen, 0x0408, 0x3000, 0)) count = screen->FingerCount;
  }
  if (count == 0) return;  // the frame of the previous report goes on
  RtlZeroMemory(screen->Frame, sizeof screen->Frame);
  USHORT scanTime = screen->ScanTime.Located ? static_cast<USHORT>(TouchReadField(screen, &screen->ScanTime)) : 0;
  screen->Frame[2] = static_cast<UCHAR>(scanTime);
  screen->Frame[3] = static_cast<UCHAR>(scanTime >> 8);
  screen->ContactIndex = 0;
  screen->Expected = count;
}

VOID AppendContact(PTOUCH_SCREEN screen, const TOUCH_FINGER& finger) {
  ULONG64 id = finger.ContactId.Located ? TouchReadField(screen, &finger.ContactId) : 1;
  if (id > TOUCH_MAX_CONTACTS || screen->ContactIndex >= TOUCH_MAX_CONTACTS) return;
  if (!finger.InRange.Located && !finger.TipSwitch.Located && !finger.Confidence.Located) return;
  USHORT x = finger.X.Located ? TouchScale(&finger.X, TouchReadField(screen, &finger.X)) : 0;
  USHORT y = finger.Y.Located ? TouchScale(&finger.Y, TouchReadField(screen, &finger.Y)) : 0;
  PUCHAR contact = screen->Frame + TOUCH_FRAME_HEADER + TOUCH_CONTACT_SIZE * screen->ContactIndex++;
  contact[0] = static_cast<UCHAR>(id << 4 | ContactState(screen, finger));
  contact[1] = static_cast<UCHAR>(x);
  contact[2] = static_cast<UCHAR>(x >> 8);
  contact[3] = static_cast<UCHAR>(y);
  contact[4] = static_cast<UCHAR>(y >> 8);
}

VOID SendFrame(PTOUCH_SCREEN screen, TOUCH_FRAME_SINK sink, PVOID context) {
  screen->Frame[0] = screen->DeviceNumber;
  screen->Frame[1] = screen->ContactIndex;
  ULONG size = TOUCH_FRAME_HEADER + TOUCH_CONTACT_SIZE * screen->ContactIndex;
  if (NT_SUCCESS(sink(context, screen->Frame, size))) {
    RtlCopyMemory(screen->LastFrame, screen->Frame, size);
    screen->LastFrameSize = size;
  }
  RtlZeroMemory(screen->Frame, sizeof screen->Frame);
  screen->ContactIndex = 0;
}

VOID TranslateReport(PTOUCH_SCREEN screen, const UCHAR* report, TOUCH_FRAME_SINK sink, PVOID context) {
  RtlCopyMemory(screen->Report, report, screen->Caps.InputReportByteLength);
  StartFrame(screen);
  for (ULONG i = 0; i < screen->FingerCount && screen->Expected != 0; ++i) {
    AppendContact(screen, screen->Fingers[i]);
    --screen->Expected;
  }
  if (screen->Expected == 0 && screen->ContactIndex != 0) SendFrame(screen, sink, context);
}

}  // namespace

extern "C" BOOLEAN TouchTranslateBuffer(PTOUCH_SCREEN screen, const UCHAR* buffer, ULONG length, TOUCH_FRAME_SINK sink,
                                        PVOID context) {
  ULONG reportLength = screen->Caps.InputReportByteLength;
  if (reportLength == 0 || screen->Report == nullptr) return FALSE;
  BOOLEAN seen = FALSE;
  for (ULONG offset = 0; offset + reportLength <= length; offset += reportLength) {
    if (buffer[offset] != screen->ReportId) continue;
    seen = TRUE;
    TranslateReport(screen, buffer + offset, sink, context);
  }
  return seen;
}
