// The report-descriptor parser: it reads a device's report descriptor item by item and describes
// each top-level collection: its link collections, its fields (one per button or value cap the
// collection reports) and the length of its input, output and feature reports, and which report
// IDs belong to which collection.
//
// A field is a button when its main item is an array or its elements are one bit wide, else a
// value. Constant items and items without usages are padding. A main item with several usages
// (single ones and ranges, in descriptor order) gives one field per usage or range; the last one
// takes the elements left over. The elements of an array share one storage, so all fields made
// from one array item name the same bits and number their usages through the array's list.
//
// A malformed descriptor gives STATUS_COULD_NOT_INTERPRET: an item that runs past the end, an
// End Collection or a Pop with nothing open, a main item outside every collection, a collection
// still open at the end, report ID 0, a report ID used by two top-level collections or used by
// some reports while others have none, an element wider than 32 bits, a report longer than 65535
// bytes, too deep a nesting of collections or pushes, no top-level collection.
#pragma once

#include <cstddef>
#include <vector>

#include "hidpi_api.h"

namespace platform::hid {

// One button or value cap; a plain record so that preparsed data can carry it as bytes.
struct ReportField {
  UCHAR reportType;  // HIDP_REPORT_TYPE
  UCHAR reportId;
  UCHAR isButton;
  UCHAR isArray;  // the elements hold usage indices, not states or values
  UCHAR isRange;
  UCHAR isAbsolute;
  UCHAR hasNull;
  UCHAR reserved;
  USHORT bitField;     // the main item's flags
  USHORT bitOffset;    // of element 0 from the start of the report (the ID byte included)
  USHORT bitSize;      // of one element
  USHORT reportCount;  // elements
  USHORT linkCollection;
  USAGE usagePage;
  USAGE usageMin, usageMax;  // equal for a single usage
  USHORT stringIndex, designatorIndex;
  USHORT dataIndexMin, dataIndexMax;
  USHORT arrayFirstIndex;  // an array field: the index of its first usage in the array's list
  USHORT reserved2;
  LONG logicalMin, logicalMax;
  LONG physicalMin, physicalMax;
  ULONG unitsExp, units;
};

struct LinkNode {
  USAGE usage, usagePage;
  USHORT parent, numberOfChildren, nextSibling, firstChild;
  UCHAR collectionType;
  UCHAR reserved[3];
};

struct TopLevelCollection {
  USAGE usage = 0, usagePage = 0;
  UCHAR collectionNumber = 0;  // 1-based, in descriptor order
  std::vector<LinkNode> nodes;     // node 0 is the collection itself
  std::vector<ReportField> fields;
  USHORT reportLength[3] = {};     // bytes with the ID byte; 0 when it has no report of the type
};

struct ReportIdInfo {
  UCHAR reportId = 0;
  UCHAR collectionNumber = 0;
  USHORT reportLength[3] = {};
};

struct DeviceDescription {
  std::vector<TopLevelCollection> collections;
  std::vector<ReportIdInfo> reportIds;  // ID 0 alone when the device uses none
};

NTSTATUS ParseReportDescriptor(const UCHAR* descriptor, size_t length, DeviceDescription* description);

}  // namespace platform::hid
