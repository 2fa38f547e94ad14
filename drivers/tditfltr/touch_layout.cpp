#include "touch_layout.h"

namespace {

constexpr ULONG kReportTag = TD_POOL_TAG('i', 'r', 'p', 't');
constexpr ULONG kFingerTag = TD_POOL_TAG('f', 'n', 'g', 'r');
constexpr ULONG kLinkTag = TD_POOL_TAG('l', 'i', 'n', 'k');
constexpr ULONG kButtonTag = TD_POOL_TAG('b', 't', 'n', 'c');
constexpr ULONG kValueTag = TD_POOL_TAG('v', 'a', 'l', 'c');

constexpr USAGE kDigitizer = 0x0D, kGenericDesktop = 0x01;
constexpr USAGE kTouchScreen = 0x04, kContactId = 0x51, kTipSwitch = 0x42, kInRange = 0x32, kConfidence = 0x47,
                kContactCount = 0x54, kScanTime = 0x56, kX = 0x30, kY = 0x31;

// The caps tables of one collection while its layout is learnt.
struct CapsTables {
  PHIDP_LINK_COLLECTION_NODE nodes = nullptr;
  PHIDP_BUTTON_CAPS buttons = nullptr;
  PHIDP_VALUE_CAPS values = nullptr;
  USHORT buttonCount = 0, valueCount = 0;
  PUCHAR scratch = nullptr;
};

PVOID AllocateZeroed(SIZE_T bytes, ULONG tag) {
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, bytes != 0 ? bytes : 1, tag);
  if (block != nullptr) RtlZeroMemory(block, bytes != 0 ? bytes : 1);
  return block;
}

VOID FreeTables(CapsTables* tables) {
  if (tables->nodes != nullptr) ExFreePoolWithTag(tables->nodes, kLinkTag);
  if (tables->buttons != nullptr) ExFreePoolWithTag(tables->buttons, kButtonTag);
  if (tables->values != nullptr) ExFreePoolWithTag(tables->values, kValueTag);
  if (tables->scratch != nullptr) ExFreePoolWithTag(tables->scratch, kReportTag);
}

NTSTATUS ReadTables(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& caps, CapsTables* tables) {
  ULONG nodeCount = caps.NumberLinkCollectionNodes;
  tables->nodes = static_cast<PHIDP_LINK_COLLECTION_NODE>(
      AllocateZeroed(nodeCount * sizeof(HIDP_LINK_COLLECTION_NODE), kLinkTag));
  tables->buttons = static_cast<PHIDP_BUTTON_CAPS>(AllocateZeroed(caps.NumberInputButtonCaps * sizeof(HIDP_BUTTON_CAPS), kButtonTag));
  tables->values = static_cast<PHIDP_VALUE_CAPS>(AllocateZeroed(caps.NumberInputValueCaps * sizeof(HIDP_VALUE_CAPS), kValueTag));
  tables->scratch = static_cast<PUCHAR>(AllocateZeroed(caps.InputReportByteLength, kReportTag));
  if (tables->nodes == nullptr || tables->buttons == nullptr || tables->values == nullptr || tables->scratch == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (HidP_GetLinkCollectionNodes(tables->nodes, &nodeCount, preparsed) != HIDP_STATUS_SUCCESS) return STATUS_NOT_SUPPORTED;
  tables->buttonCount = caps.NumberInputButtonCaps;
  tables->valueCount = caps.NumberInputValueCaps;
  if (tables->buttonCount != 0 && HidP_GetButtonCaps(HidP_Input, tables->buttons, &tables->buttonCount, preparsed) != HIDP_STATUS_SUCCESS) {
    tables->buttonCount = 0;
  }
  if (tables->valueCount != 0 && HidP_GetValueCaps(HidP_Input, tables->values, &tables->valueCount, preparsed) != HIDP_STATUS_SUCCESS) {
    tables->valueCount = 0;
  }
  return STATUS_SUCCESS;
}

// Writes raw 1 into the field of a zeroed report; the first non-zero byte after the report id and
// its lowest set bit are where the field starts.
BOOLEAN ProbeField(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& caps, CapsTables* tables, UCHAR reportId,
                   USAGE page, USHORT link, USAGE usage, PTOUCH_FIELD field) {
  ULONG length = caps.InputReportByteLength;
  PUCHAR report = tables->scratch;
  RtlZeroMemory(report, length);
  report[0] = reportId;
  HIDP_DATA data{};
  data.DataIndex = field->DataIndex;
  data.RawValue = 1;
  ULONG count = 1;
  NTSTATUS status = HidP_SetData(HidP_Input, &data, &count, preparsed, reinterpret_cast<PCHAR>(report), length);
  if (status == HIDP_STATUS_IS_VALUE_ARRAY) {
    UCHAR one[8] = {1};
    status = HidP_SetUsageValueArray(HidP_Input, page, link, usage, reinterpret_cast<PCHAR>(one),
                                     static_cast<USHORT>((field->BitSize * field->ReportCount + 7) / 8), preparsed,
                                     reinterpret_cast<PCHAR>(report), length);
  }
  if (status != HIDP_STATUS_SUCCESS) return FALSE;
  for (ULONG i = 1; i < length; ++i) {
    if (report[i] == 0) continue;
    field->ByteOffset = static_cast<USHORT>(i);
    UCHAR shift = 0;
    while ((report[i] & (1u << shift)) == 0) ++shift;
    field->BitShift = shift;
    return TRUE;
  }
  return FALSE;
}

// A field whose range cannot scale or whose bits do not fit a read of 8 bytes stays unlocated.
BOOLEAN Readable(const TOUCH_FIELD& field) { return field.LogicalMax > field.LogicalMin && field.BitSize <= 32 && field.BitSize != 0; }

BOOLEAN LocateField(PHIDP_PREPARSED_DATA preparsed, PTOUCH_SCREEN screen, CapsTables* tables, USAGE page, USHORT link,
                    USAGE usage, PTOUCH_FIELD field) {
  RtlZeroMemory(field, sizeof *field);
  field->Usage = static_cast<ULONG>(page) << 16 | usage;
  UCHAR reportId = 0;
  BOOLEAN found = FALSE;
  for (USHORT i = 0; i < tables->valueCount && !found; ++i) {
    const HIDP_VALUE_CAPS& cap = tables->values[i];
    if (cap.IsRange || cap.UsagePage != page || cap.LinkCollection != link || cap.NotRange.Usage != usage) continue;
    field->LogicalMin = cap.LogicalMin;
    field->LogicalMax = cap.LogicalMax;
    field->PhysicalMin = cap.PhysicalMin;
    field->PhysicalMax = cap.PhysicalMax;
    field->DataIndex = cap.NotRange.DataIndex;
    field->BitSize = cap.BitSize;
    field->ReportCount = cap.ReportCount;
    reportId = cap.ReportID;
    found = TRUE;
  }
  for (USHORT i = 0; i < tables->buttonCount && !found; ++i) {
    const HIDP_BUTTON_CAPS& cap = tables->buttons[i];
    if (cap.IsRange || cap.UsagePage != page || cap.LinkCollection != link || cap.NotRange.Usage != usage) continue;
    field->LogicalMin = 0;
    field->LogicalMax = 1;
    field->DataIndex = cap.NotRange.DataIndex;
    field->BitSize = 1;
    field->ReportCount = 1;
    reportId = cap.ReportID;
    found = TRUE;
  }
  if (!found || !Readable(*field)) return FALSE;
  field->ValueMask = (1ull << field->BitSize) - 1;
  field->Located = ProbeField(preparsed, screen->Caps, tables, reportId, page, link, usage, field);
  if (field->Located) screen->ReportId = reportId;
  return field->Located;
}

VOID LocateFinger(PHIDP_PREPARSED_DATA preparsed, PTOUCH_SCREEN screen, CapsTables* tables, USHORT link,
                  BOOLEAN withId, PTOUCH_FINGER finger) {
  if (withId) LocateField(preparsed, screen, tables, kDigitizer, link, kContactId, &finger->ContactId);
  LocateField(preparsed, screen, tables, kDigitizer, link, kInRange, &finger->InRange);
  LocateField(preparsed, screen, tables, kDigitizer, link, kTipSwitch, &finger->TipSwitch);
  LocateField(preparsed, screen, tables, kDigitizer, link, kConfidence, &finger->Confidence);
  LocateField(preparsed, screen, tables, kGenericDesktop, link, kX, &finger->X);
  LocateField(preparsed, screen, tables, kGenericDesktop, link, kY, &finger->Y);
}

// The finger collections: one per Contact Identifier, else the collection of the X value.
NTSTATUS FindFingers(PHIDP_PREPARSED_DATA preparsed, PTOUCH_SCREEN screen, CapsTables* tables, USHORT* links,
                     ULONG* count, BOOLEAN* withIds) {
  *count = 0;
  for (USHORT i = 0; i < tables->valueCount; ++i) {
    const HIDP_VALUE_CAPS& cap = tables->values[i];
    if (cap.UsagePage != kDigitizer) continue;
    if (cap.IsRange) return STATUS_NOT_SUPPORTED;
    if (cap.NotRange.Usage == kContactId && *count < TOUCH_MAX_CONTACTS * 2) links[(*count)++] = cap.LinkCollection;
    if (cap.NotRange.Usage == kContactCount) {
      LocateField(preparsed, screen, tables, kDigitizer, cap.LinkCollection, kContactCount, &screen->ContactCount);
    }
    if (cap.NotRange.Usage == kScanTime) {
      LocateField(preparsed, screen, tables, kDigitizer, cap.LinkCollection, kScanTime, &screen->ScanTime);
    }
  }
  *withIds = *count != 0;
  for (USHORT i = 0; i < tables->valueCount && *count == 0; ++i) {
    const HIDP_VALUE_CAPS& cap = tables->values[i];
    if (cap.UsagePage == kGenericDesktop && !cap.IsRange && cap.NotRange.Usage == kX) links[(*count)++] = cap.LinkCollection;
  }
  return *count != 0 ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

NTSTATUS LearnWithTables(PHIDP_PREPARSED_DATA preparsed, PTOUCH_SCREEN screen, CapsTables* tables) {
  NTSTATUS status = ReadTables(preparsed, screen->Caps, tables);
  if (!NT_SUCCESS(status)) return status;
  USHORT links[TOUCH_MAX_CONTACTS * 2];
  ULONG count = 0;
  BOOLEAN withIds = FALSE;
  status = FindFingers(preparsed, screen, tables, links, &count, &withIds);
  if (!NT_SUCCESS(status)) return status;
  screen->Fingers = static_cast<PTOUCH_FINGER>(AllocateZeroed(count * sizeof(TOUCH_FINGER), kFingerTag));
  if (screen->Fingers == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  screen->FingerCount = count;
  BOOLEAN usable = FALSE;
  for (ULONG i = 0; i < count; ++i) {
    PTOUCH_FINGER finger = &screen->Fingers[i];
    LocateFinger(preparsed, screen, tables, links[i], withIds, finger);
    usable = usable || (finger->TipSwitch.Located && finger->X.Located && finger->Y.Located);
  }
  return usable ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

}  // namespace

extern "C" NTSTATUS TouchLearnLayout(PHIDP_PREPARSED_DATA preparsed, PTOUCH_SCREEN screen) {
  if (HidP_GetCaps(preparsed, &screen->Caps) != HIDP_STATUS_SUCCESS) return STATUS_NOT_SUPPORTED;
  if (screen->Caps.UsagePage != kDigitizer || screen->Caps.Usage != kTouchScreen ||
      screen->Caps.InputReportByteLength == 0) {
    return STATUS_NOT_SUPPORTED;
  }
  screen->ReportBufferSize = (screen->Caps.InputReportByteLength + 4095u) & ~4095u;
  screen->Report = static_cast<PUCHAR>(AllocateZeroed(screen->ReportBufferSize, kReportTag));
  if (screen->Report == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  CapsTables tables;
  NTSTATUS status = LearnWithTables(preparsed, screen, &tables);
  FreeTables(&tables);
  if (!NT_SUCCESS(status)) TouchFreeLayout(screen);
  return status;
}

extern "C" VOID TouchFreeLayout(PTOUCH_SCREEN screen) {
  if (screen->Report != nullptr) ExFreePoolWithTag(screen->Report, kReportTag);
  if (screen->Fingers != nullptr) ExFreePoolWithTag(screen->Fingers, kFingerTag);
  screen->Report = nullptr;
  screen->Fingers = nullptr;
  screen->FingerCount = 0;
}

extern "C" ULONG64 TouchReadField(const TOUCH_SCREEN* screen, const TOUCH_FIELD* field) {
  ULONG64 value = 0;
  for (ULONG i = 0; i < 8 && field->ByteOffset + i < screen->ReportBufferSize; ++i) {
    value |= static_cast<ULONG64>(screen->Report[field->ByteOffset + i]) << (8 * i);
  }
  return (value >> field->BitShift) & field->ValueMask;
}

extern "C" USHORT TouchScale(const TOUCH_FIELD* field, ULONG64 value) {
  LONGLONG offset = static_cast<LONGLONG>(value) - field->LogicalMin;
  LONGLONG range = static_cast<LONGLONG>(field->LogicalMax) - field->LogicalMin;
  LONGLONG scaled = offset * TOUCH_SCALE / range;
  return static_cast<USHORT>(scaled < 0 ? 0 : scaled > TOUCH_SCALE ? TOUCH_SCALE : scaled);
}
