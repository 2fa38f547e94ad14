#include "hidpi_api.h"

#include <algorithm>
#include <cstring>

#include "hid_preparsed_data.h"

using platform::hid::LinkNode;
using platform::hid::PreparsedView;
using platform::hid::ReportField;
using platform::hid::ViewPreparsedData;

namespace {

bool ValidType(HIDP_REPORT_TYPE type) { return type == HidP_Input || type == HidP_Output || type == HidP_Feature; }

// Bits of a report, bounds-checked against its length.
ULONG ReadBits(const UCHAR* report, ULONG length, ULONG bitOffset, ULONG bitSize) {
  ULONG value = 0;
  for (ULONG i = 0; i < bitSize; ++i) {
    ULONG bit = bitOffset + i;
    if (bit / 8 >= length) break;
    if (report[bit / 8] & (1u << (bit % 8))) value |= 1u << i;
  }
  return value;
}

void WriteBits(UCHAR* report, ULONG length, ULONG bitOffset, ULONG bitSize, ULONG value) {
  for (ULONG i = 0; i < bitSize; ++i) {
    ULONG bit = bitOffset + i;
    if (bit / 8 >= length) break;
    UCHAR mask = static_cast<UCHAR>(1u << (bit % 8));
    if (value & (1u << i)) report[bit / 8] |= mask;
    else report[bit / 8] &= static_cast<UCHAR>(~mask);
  }
}

bool MatchesCollection(const ReportField& f, USHORT link) {
  if (link == HIDP_LINK_COLLECTION_UNSPECIFIED) return true;
  return f.linkCollection == (link == HIDP_LINK_COLLECTION_ROOT ? 0 : link);
}

bool HasUsage(const ReportField& f, USAGE usage) { return usage >= f.usageMin && usage <= f.usageMax; }

// The report a call works on: the collection's length for the type, and an ID that fits.
struct ReportCheck {
  PreparsedView view;
  NTSTATUS status;
};
ReportCheck CheckReport(PHIDP_PREPARSED_DATA data, HIDP_REPORT_TYPE type, const CHAR* report, ULONG length) {
  PreparsedView view = ViewPreparsedData(data);
  if (view.header == nullptr) return {view, HIDP_STATUS_INVALID_PREPARSED_DATA};
  if (!ValidType(type)) return {view, HIDP_STATUS_INVALID_REPORT_TYPE};
  if (report == nullptr || length == 0 || length != view.header->reportLength[type])
    return {view, HIDP_STATUS_INVALID_REPORT_LENGTH};
  return {view, HIDP_STATUS_SUCCESS};
}

// Finds the field of a usage in a report; `status` tells a usage that exists only in reports of
// other IDs from one that does not exist.
const ReportField* FindField(const PreparsedView& view, HIDP_REPORT_TYPE type, USAGE page, USHORT link, USAGE usage,
                             bool wantButton, UCHAR reportId, bool anyId, NTSTATUS* status) {
  *status = HIDP_STATUS_USAGE_NOT_FOUND;
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType != type || f.isButton != wantButton || f.usagePage != page || !MatchesCollection(f, link) ||
        !HasUsage(f, usage))
      continue;
    if (!anyId && f.reportId != reportId) {
      *status = HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
      continue;
    }
    *status = HIDP_STATUS_SUCCESS;
    return &f;
  }
  return nullptr;
}

// A report being written: byte 0 still 0 takes the field's ID.
bool ClaimReportId(UCHAR* report, const ReportField& f) {
  if (report[0] == 0) report[0] = f.reportId;
  return report[0] == f.reportId;
}

// The usage an array element's value stands for; 0 for none. `group` holds every field of the
// array (they share one bit offset).
USAGE ArrayUsage(const PreparsedView& view, const ReportField& first, ULONG value) {
  LONG index = static_cast<LONG>(value) - first.logicalMin;
  if (static_cast<LONG>(value) < first.logicalMin || static_cast<LONG>(value) > first.logicalMax) return 0;
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType != first.reportType || f.reportId != first.reportId || f.bitOffset != first.bitOffset || !f.isArray)
      continue;
    LONG span = static_cast<LONG>(f.usageMax - f.usageMin) + 1;
    if (index >= f.arrayFirstIndex && index < f.arrayFirstIndex + span)
      return static_cast<USAGE>(f.usageMin + (index - f.arrayFirstIndex));
  }
  return 0;
}

// The first field of each array is where its elements are read.
bool IsFirstOfArray(const PreparsedView& view, USHORT at) {
  const ReportField& f = view.fields[at];
  for (USHORT i = 0; i < at; ++i) {
    const ReportField& g = view.fields[i];
    if (g.isArray && g.reportType == f.reportType && g.reportId == f.reportId && g.bitOffset == f.bitOffset) return false;
  }
  return true;
}

NTSTATUS TurnButtonOn(const PreparsedView& view, const ReportField& f, USAGE usage, UCHAR* report, ULONG length) {
  if (!f.isArray) {
    WriteBits(report, length, f.bitOffset + (usage - f.usageMin) * f.bitSize, 1, 1);
    return HIDP_STATUS_SUCCESS;
  }
  ULONG value = static_cast<ULONG>(f.logicalMin + f.arrayFirstIndex + (usage - f.usageMin));
  for (ULONG e = 0; e < f.reportCount; ++e) {
    ULONG bit = f.bitOffset + e * f.bitSize;
    ULONG current = ReadBits(report, length, bit, f.bitSize);
    if (current == value) return HIDP_STATUS_SUCCESS;
    if (ArrayUsage(view, f, current) == 0) {
      WriteBits(report, length, bit, f.bitSize, value);
      return HIDP_STATUS_SUCCESS;
    }
  }
  return HIDP_STATUS_BUFFER_TOO_SMALL;
}

template <typename Caps>
void FillCommonCaps(const PreparsedView& view, const ReportField& f, Caps* c) {
  std::memset(c, 0, sizeof *c);
  const LinkNode& node = view.nodes[f.linkCollection < view.header->nodeCount ? f.linkCollection : 0];
  c->UsagePage = f.usagePage;
  c->ReportID = f.reportId;
  c->BitField = f.bitField;
  c->LinkCollection = f.linkCollection;
  c->LinkUsage = node.usage;
  c->LinkUsagePage = node.usagePage;
  c->IsRange = f.isRange;
  c->IsAbsolute = f.isAbsolute;
  if (f.isRange) {
    c->Range.UsageMin = f.usageMin;
    c->Range.UsageMax = f.usageMax;
    c->Range.StringMin = c->Range.StringMax = f.stringIndex;
    c->Range.DesignatorMin = c->Range.DesignatorMax = f.designatorIndex;
    c->Range.DataIndexMin = f.dataIndexMin;
    c->Range.DataIndexMax = f.dataIndexMax;
  } else {
    c->NotRange.Usage = f.usageMin;
    c->NotRange.StringIndex = f.stringIndex;
    c->NotRange.DesignatorIndex = f.designatorIndex;
    c->NotRange.DataIndex = f.dataIndexMin;
  }
}

void FillCaps(const PreparsedView& view, const ReportField& f, HIDP_BUTTON_CAPS* c) { FillCommonCaps(view, f, c); }

void FillCaps(const PreparsedView& view, const ReportField& f, HIDP_VALUE_CAPS* c) {
  FillCommonCaps(view, f, c);
  c->HasNull = f.hasNull;
  c->BitSize = f.bitSize;
  c->ReportCount = f.reportCount;
  c->UnitsExp = f.unitsExp;
  c->Units = f.units;
  c->LogicalMin = f.logicalMin;
  c->LogicalMax = f.logicalMax;
  c->PhysicalMin = f.physicalMin;
  c->PhysicalMax = f.physicalMax;
}

template <typename Caps>
NTSTATUS SpecificCaps(HIDP_REPORT_TYPE type, USAGE page, USHORT link, USAGE usage, Caps* caps, PUSHORT length,
                      PHIDP_PREPARSED_DATA data, bool buttons) {
  PreparsedView view = ViewPreparsedData(data);
  if (view.header == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  if (!ValidType(type)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  if (length == nullptr) return HIDP_STATUS_NULL;
  USHORT room = caps == nullptr ? 0 : *length;
  USHORT copied = 0;
  bool more = false;
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType != type || static_cast<bool>(f.isButton) != buttons) continue;
    if ((page != 0 && f.usagePage != page) || !MatchesCollection(f, link) || (usage != 0 && !HasUsage(f, usage))) continue;
    if (copied == room) {
      more = true;
      break;
    }
    FillCaps(view, f, &caps[copied++]);
  }
  *length = copied;
  if (more) return HIDP_STATUS_BUFFER_TOO_SMALL;
  return copied == 0 ? HIDP_STATUS_USAGE_NOT_FOUND : HIDP_STATUS_SUCCESS;
}

// The value field a write goes to: in a report of the collection's length whose ID is the field's
// or still 0.
const ReportField* ValueFieldToWrite(PHIDP_PREPARSED_DATA data, HIDP_REPORT_TYPE type, USAGE page, USHORT link, USAGE usage,
                                     PCHAR report, ULONG length, NTSTATUS* status) {
  ReportCheck check = CheckReport(data, type, report, length);
  *status = check.status;
  if (check.status != HIDP_STATUS_SUCCESS) return nullptr;
  auto id = static_cast<UCHAR>(report[0]);
  return FindField(check.view, type, page, link, usage, false, id, id == 0, status);
}

const ReportField* FieldOfDataIndex(const PreparsedView& view, HIDP_REPORT_TYPE type, USHORT index) {
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType == type && index >= f.dataIndexMin && index <= f.dataIndexMax) return &f;
  }
  return nullptr;
}

// A value with a null state is given one outside its logical range that its bits can hold.
ULONG NullValue(const ReportField& f) {
  ULONG mask = f.bitSize >= 32 ? 0xFFFFFFFFu : (1u << f.bitSize) - 1;
  if (f.logicalMin > 0 || f.logicalMax < 0) return 0;
  if (static_cast<ULONG>(f.logicalMax) + 1 <= mask) return static_cast<ULONG>(f.logicalMax) + 1;
  return static_cast<ULONG>(f.logicalMin - 1) & mask;
}

}  // namespace

extern "C" {

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
  PreparsedView view = ViewPreparsedData(PreparsedData);
  if (view.header == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  HIDP_CAPS caps{};
  caps.Usage = view.header->usage;
  caps.UsagePage = view.header->usagePage;
  caps.InputReportByteLength = view.header->reportLength[HidP_Input];
  caps.OutputReportByteLength = view.header->reportLength[HidP_Output];
  caps.FeatureReportByteLength = view.header->reportLength[HidP_Feature];
  caps.NumberLinkCollectionNodes = view.header->nodeCount;
  USHORT* buttons[3] = {&caps.NumberInputButtonCaps, &caps.NumberOutputButtonCaps, &caps.NumberFeatureButtonCaps};
  USHORT* values[3] = {&caps.NumberInputValueCaps, &caps.NumberOutputValueCaps, &caps.NumberFeatureValueCaps};
  USHORT* indices[3] = {&caps.NumberInputDataIndices, &caps.NumberOutputDataIndices, &caps.NumberFeatureDataIndices};
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType > HidP_Feature) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    ++*(f.isButton ? buttons : values)[f.reportType];
    *indices[f.reportType] = std::max<USHORT>(*indices[f.reportType], static_cast<USHORT>(f.dataIndexMax + 1));
  }
  *Capabilities = caps;
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_GetLinkCollectionNodes(PHIDP_LINK_COLLECTION_NODE LinkCollectionNodes, PULONG LinkCollectionNodesLength,
                                     PHIDP_PREPARSED_DATA PreparsedData) {
  PreparsedView view = ViewPreparsedData(PreparsedData);
  if (view.header == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  ULONG room = *LinkCollectionNodesLength;
  *LinkCollectionNodesLength = view.header->nodeCount;
  if (room < view.header->nodeCount || LinkCollectionNodes == nullptr) return HIDP_STATUS_BUFFER_TOO_SMALL;
  for (USHORT i = 0; i < view.header->nodeCount; ++i) {
    const LinkNode& n = view.nodes[i];
    HIDP_LINK_COLLECTION_NODE& out = LinkCollectionNodes[i];
    std::memset(&out, 0, sizeof out);
    out.LinkUsage = n.usage;
    out.LinkUsagePage = n.usagePage;
    out.Parent = n.parent;
    out.NumberOfChildren = n.numberOfChildren;
    out.NextSibling = n.nextSibling;
    out.FirstChild = n.firstChild;
    out.CollectionType = n.collectionType;
  }
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, USAGE Usage,
                                    PHIDP_BUTTON_CAPS ButtonCaps, PUSHORT ButtonCapsLength,
                                    PHIDP_PREPARSED_DATA PreparsedData) {
  return SpecificCaps(ReportType, UsagePage, LinkCollection, Usage, ButtonCaps, ButtonCapsLength, PreparsedData, true);
}

NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE ReportType, PHIDP_BUTTON_CAPS ButtonCaps, PUSHORT ButtonCapsLength,
                            PHIDP_PREPARSED_DATA PreparsedData) {
  return SpecificCaps(ReportType, 0, 0, 0, ButtonCaps, ButtonCapsLength, PreparsedData, true);
}

NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, USAGE Usage,
                                   PHIDP_VALUE_CAPS ValueCaps, PUSHORT ValueCapsLength, PHIDP_PREPARSED_DATA PreparsedData) {
  return SpecificCaps(ReportType, UsagePage, LinkCollection, Usage, ValueCaps, ValueCapsLength, PreparsedData, false);
}

NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE ReportType, PHIDP_VALUE_CAPS ValueCaps, PUSHORT ValueCapsLength,
                           PHIDP_PREPARSED_DATA PreparsedData) {
  return SpecificCaps(ReportType, 0, 0, 0, ValueCaps, ValueCapsLength, PreparsedData, false);
}

NTSTATUS HidP_GetUsages(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, PUSAGE UsageList,
                        PULONG UsageLength, PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report, ULONG ReportLength) {
  ReportCheck check = CheckReport(PreparsedData, ReportType, Report, ReportLength);
  if (check.status != HIDP_STATUS_SUCCESS) return check.status;
  const PreparsedView& view = check.view;
  auto* report = reinterpret_cast<const UCHAR*>(Report);
  ULONG room = *UsageLength, found = 0;
  bool pageSeen = false, idSeen = false;
  auto list = [&](USAGE usage) {
    if (usage == 0) return;
    if (found < room && UsageList != nullptr) UsageList[found] = usage;
    ++found;
  };
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType != ReportType || !f.isButton || f.usagePage != UsagePage || !MatchesCollection(f, LinkCollection))
      continue;
    pageSeen = true;
    if (f.reportId != report[0]) continue;
    idSeen = true;
    if (!f.isArray) {
      for (ULONG e = 0; e < f.reportCount; ++e)
        if (ReadBits(report, ReportLength, f.bitOffset + e * f.bitSize, 1) != 0)
          list(static_cast<USAGE>(std::min<ULONG>(f.usageMin + e, f.usageMax)));
    } else if (IsFirstOfArray(view, i)) {
      for (ULONG e = 0; e < f.reportCount; ++e) {
        USAGE usage = ArrayUsage(view, f, ReadBits(report, ReportLength, f.bitOffset + e * f.bitSize, f.bitSize));
        // The array may list usages of other pages; only those of the asked page count.
        bool ofPage = false;
        for (USHORT j = 0; j < view.header->fieldCount; ++j) {
          const ReportField& g = view.fields[j];
          if (g.isArray && g.bitOffset == f.bitOffset && g.reportId == f.reportId && g.reportType == f.reportType &&
              g.usagePage == UsagePage && HasUsage(g, usage))
            ofPage = true;
        }
        if (ofPage) list(usage);
      }
    }
  }
  if (!pageSeen) return HIDP_STATUS_USAGE_NOT_FOUND;
  if (!idSeen) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
  *UsageLength = found;
  return found > room ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_SetUsages(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, PUSAGE UsageList,
                        PULONG UsageLength, PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report, ULONG ReportLength) {
  ReportCheck check = CheckReport(PreparsedData, ReportType, Report, ReportLength);
  if (check.status != HIDP_STATUS_SUCCESS) return check.status;
  auto* report = reinterpret_cast<UCHAR*>(Report);
  for (ULONG i = 0; i < *UsageLength; ++i) {
    if (UsageList[i] == 0) continue;
    NTSTATUS status;
    const ReportField* f =
        FindField(check.view, ReportType, UsagePage, LinkCollection, UsageList[i], true, report[0], report[0] == 0, &status);
    if (f != nullptr && !ClaimReportId(report, *f)) status = HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
    if (status == HIDP_STATUS_SUCCESS) status = TurnButtonOn(check.view, *f, UsageList[i], report, ReportLength);
    if (status != HIDP_STATUS_SUCCESS) {
      *UsageLength = i;
      return status;
    }
  }
  return HIDP_STATUS_SUCCESS;
}

ULONG HidP_MaxUsageListLength(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, PHIDP_PREPARSED_DATA PreparsedData) {
  PreparsedView view = ViewPreparsedData(PreparsedData);
  if (view.header == nullptr || !ValidType(ReportType)) return 0;
  ULONG total = 0;
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType != ReportType || !f.isButton || (UsagePage != 0 && f.usagePage != UsagePage)) continue;
    if (!f.isArray) total += f.reportCount;
    else if (IsFirstOfArray(view, i)) total += f.reportCount;
  }
  return total;
}

NTSTATUS HidP_GetUsageValue(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, USAGE Usage,
                            PULONG UsageValue, PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report, ULONG ReportLength) {
  ReportCheck check = CheckReport(PreparsedData, ReportType, Report, ReportLength);
  if (check.status != HIDP_STATUS_SUCCESS) return check.status;
  auto* report = reinterpret_cast<const UCHAR*>(Report);
  NTSTATUS status;
  const ReportField* f = FindField(check.view, ReportType, UsagePage, LinkCollection, Usage, false, report[0], false, &status);
  if (f == nullptr) return status;
  ULONG element = f->isRange ? static_cast<ULONG>(Usage - f->usageMin) : 0;
  *UsageValue = ReadBits(report, ReportLength, f->bitOffset + element * f->bitSize, f->bitSize);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_SetUsageValue(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, USAGE Usage,
                            ULONG UsageValue, PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report, ULONG ReportLength) {
  auto* report = reinterpret_cast<UCHAR*>(Report);
  NTSTATUS status;
  const ReportField* f = ValueFieldToWrite(PreparsedData, ReportType, UsagePage, LinkCollection, Usage, Report, ReportLength,
                                           &status);
  if (f == nullptr) return status;
  if (!ClaimReportId(report, *f)) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
  ULONG element = f->isRange ? static_cast<ULONG>(Usage - f->usageMin) : 0;
  WriteBits(report, ReportLength, f->bitOffset + element * f->bitSize, f->bitSize, UsageValue);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_SetUsageValueArray(HIDP_REPORT_TYPE ReportType, USAGE UsagePage, USHORT LinkCollection, USAGE Usage,
                                 PCHAR UsageValue, USHORT UsageValueByteLength, PHIDP_PREPARSED_DATA PreparsedData,
                                 PCHAR Report, ULONG ReportLength) {
  auto* report = reinterpret_cast<UCHAR*>(Report);
  NTSTATUS status;
  const ReportField* f = ValueFieldToWrite(PreparsedData, ReportType, UsagePage, LinkCollection, Usage, Report, ReportLength,
                                           &status);
  if (f == nullptr) return status;
  if (f->isRange || f->reportCount < 2) return HIDP_STATUS_NOT_VALUE_ARRAY;
  if (f->bitSize % 8 != 0) return HIDP_STATUS_NOT_IMPLEMENTED;
  ULONG bytes = static_cast<ULONG>(f->reportCount) * (f->bitSize / 8);
  if (UsageValue == nullptr || UsageValueByteLength < bytes) return HIDP_STATUS_BUFFER_TOO_SMALL;
  if (!ClaimReportId(report, *f)) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
  for (ULONG b = 0; b < bytes; ++b)
    WriteBits(report, ReportLength, f->bitOffset + b * 8, 8, static_cast<UCHAR>(UsageValue[b]));
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_SetData(HIDP_REPORT_TYPE ReportType, PHIDP_DATA DataList, PULONG DataLength,
                      PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report, ULONG ReportLength) {
  ReportCheck check = CheckReport(PreparsedData, ReportType, Report, ReportLength);
  if (check.status != HIDP_STATUS_SUCCESS) return check.status;
  auto* report = reinterpret_cast<UCHAR*>(Report);
  for (ULONG i = 0; i < *DataLength; ++i) {
    const ReportField* f = FieldOfDataIndex(check.view, ReportType, DataList[i].DataIndex);
    NTSTATUS status = HIDP_STATUS_SUCCESS;
    if (f == nullptr) status = HIDP_STATUS_DATA_INDEX_NOT_FOUND;
    else if (!f->isButton && !f->isRange && f->reportCount > 1) status = HIDP_STATUS_IS_VALUE_ARRAY;
    else if (!ClaimReportId(report, *f)) status = HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
    if (status == HIDP_STATUS_SUCCESS) {
      auto usage = static_cast<USAGE>(f->usageMin + (DataList[i].DataIndex - f->dataIndexMin));
      ULONG element = static_cast<ULONG>(DataList[i].DataIndex - f->dataIndexMin);
      if (!f->isButton)
        WriteBits(report, ReportLength, f->bitOffset + element * f->bitSize, f->bitSize, DataList[i].RawValue);
      else if (DataList[i].On)
        status = TurnButtonOn(check.view, *f, usage, report, ReportLength);
      else if (!f->isArray)
        WriteBits(report, ReportLength, f->bitOffset + element * f->bitSize, 1, 0);
    }
    if (status != HIDP_STATUS_SUCCESS) {
      *DataLength = i;
      return status;
    }
  }
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE ReportType, UCHAR ReportID, PHIDP_PREPARSED_DATA PreparsedData,
                                    PCHAR Report, ULONG ReportLength) {
  ReportCheck check = CheckReport(PreparsedData, ReportType, Report, ReportLength);
  if (check.status != HIDP_STATUS_SUCCESS) return check.status;
  const PreparsedView& view = check.view;
  bool exists = false;
  for (USHORT i = 0; i < view.header->fieldCount; ++i)
    exists = exists || (view.fields[i].reportType == ReportType && view.fields[i].reportId == ReportID);
  // A report of only padding has no fields but is still the collection's when it is its one ID.
  if (!exists && ReportID != 0) return HIDP_STATUS_REPORT_DOES_NOT_EXIST;
  auto* report = reinterpret_cast<UCHAR*>(Report);
  std::memset(report, 0, ReportLength);
  report[0] = ReportID;
  for (USHORT i = 0; i < view.header->fieldCount; ++i) {
    const ReportField& f = view.fields[i];
    if (f.reportType != ReportType || f.reportId != ReportID || f.isButton || !f.hasNull) continue;
    for (ULONG e = 0; e < f.reportCount; ++e) WriteBits(report, ReportLength, f.bitOffset + e * f.bitSize, f.bitSize, NullValue(f));
  }
  return HIDP_STATUS_SUCCESS;
}

}  // extern "C"
